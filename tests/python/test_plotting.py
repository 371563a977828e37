"""Histograms of results as matplotlib figures, without pyplot."""

import io
import sys

import pytest

from tessel import BasicSimulator, Circuit, Result, plot_counts, plot_probabilities

PNG = b"\x89PNG\r\n\x1a\n"


def png(figure):
    buffer = io.BytesIO()
    figure.savefig(buffer, format="png")
    return buffer.getvalue()


def test_counts_and_probabilities_as_figures():
    from matplotlib.figure import Figure

    c = Circuit(2, 2)
    c.h(0).cnot(0, 1).x(1).measure([0, 1], [0, 1])
    result = c.run(BasicSimulator(), shots=1000)
    for plot, heights in ((plot_counts, [500, 500]), (plot_probabilities, [0.5, 0.5])):
        figure = plot(result)
        assert isinstance(figure, Figure)
        axes = figure.axes[0]
        assert [t.get_text() for t in axes.get_xticklabels()] == ["01", "10"]
        assert [bar.get_height() for bar in axes.patches] == pytest.approx(heights, abs=1e-9)
        assert png(figure).startswith(PNG)
    assert plot_counts({"0": 3, "1": 1}, title="mine").axes[0].get_title() == "mine"


def test_a_result_without_counts():
    nmr_like = Result()
    nmr_like.probabilities = {"00": 0.25, "11": 0.75}
    assert len(plot_probabilities(nmr_like).axes[0].patches) == 2
    with pytest.raises(ValueError, match="no counts"):
        plot_counts(nmr_like)
    with pytest.raises(TypeError):
        plot_counts([1, 2])


def test_without_matplotlib_the_message_names_the_package(monkeypatch):
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    monkeypatch.setitem(sys.modules, "matplotlib.figure", None)
    with pytest.raises(ImportError, match="python3-matplotlib"):
        plot_counts({"0": 1})
