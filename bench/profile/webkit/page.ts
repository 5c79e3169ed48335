// The WebKit half of the benchmark: the web-view page, embedded in a benchmark-only build of
// the host so that it and the profiling worker's script are served under velmora://localhost/.
// The worker probe is imported first, so every worker profileFile starts is the counted one.
import "./workerProbe";
import "../web/page";
