"""Histograms of a result's counts and probabilities, as matplotlib figures.

    fig = tessel.plot_counts(result)
    fig.savefig("counts.png")

The figures are matplotlib.figure.Figure objects made without pyplot, so they
work without a display and leave pyplot's state alone (in a notebook, show
one by leaving it as a cell's value). matplotlib is needed only here.
"""

_MISSING = ("plotting needs matplotlib, which is not installed: on Debian, "
            "apt-get install python3-matplotlib")


def plot_counts(result, title=None):
    """A bar chart of the shot count of each outcome key.

    `result` is a Result (or a dict of key to count). Keys read qubit 0 first
    (docs/user-guide.md). Raises ValueError when there are no counts, as for
    an NMR result, which carries probabilities only.
    """
    counts = _values(result, "counts")
    figure = _bars(counts, "Counts", title or f"{sum(counts.values())} shots")
    return figure


def plot_probabilities(result, title=None):
    """A bar chart of the probability of each outcome key.

    `result` is a Result (or a dict of key to probability).
    """
    return _bars(_values(result, "probabilities"), "Probability", title or "Probabilities")


def _values(result, attribute):
    values = result if isinstance(result, dict) else getattr(result, attribute, None)
    if values is None:
        raise TypeError(f"needs a Result or a dict, not {type(result).__name__}")
    values = dict(values)
    if not values:
        raise ValueError(f"the result has no {attribute} to plot")
    return values


def _bars(values, label, title):
    try:
        from matplotlib.figure import Figure
    except ImportError:
        raise ImportError(_MISSING) from None
    keys = sorted(values)
    figure = Figure(figsize=(max(4.0, min(0.45 * len(keys) + 1.5, 16.0)), 3.6), layout="constrained")
    axes = figure.add_subplot()
    bars = axes.bar(range(len(keys)), [values[k] for k in keys], color="#3b6ea5")
    axes.set_xticks(range(len(keys)), keys, rotation=90 if len(keys) > 8 else 0, family="monospace")
    axes.set_xlabel("Outcome (qubit 0 first)")
    axes.set_ylabel(label)
    axes.set_title(title)
    if len(keys) <= 16:
        axes.bar_label(bars, fmt="%d" if label == "Counts" else "%.3g", fontsize=8)
    axes.margins(y=0.12)
    return figure
