"""The end-to-end suite of harvest (run it with `python3 -B -m tests.e2e`
from the project's folder; see __main__) and the harness it runs in
(`tests.e2e.harness`: namespaces, a CA made for the run, nginx serving a
portal of pages, the peers, runs of the binary), which the benchmark and
other local portals import."""
