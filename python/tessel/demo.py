"""The main job of `make demo`: build a circuit graph and show a Result."""

from tessel import Circuit, Result


def main():
    bell = Circuit(qubits=2, clbits=2)
    bell.h(0).cnot(0, 1).measure([0, 1], [0, 1])
    graph = bell.to_graph()
    print("Bell circuit as a graph:")
    print(graph.summary(verbosity=1))

    result = Result()
    result.probabilities = {"00": 0.5, "11": 0.5}
    result.counts = {"00": 512, "11": 512}
    print("A filled Result:", result.probabilities, result.counts)
    print("Ten random readings:", " ".join(result.get_random_reading() for _ in range(10)))


if __name__ == "__main__":
    main()
