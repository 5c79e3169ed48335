// What the Node half of the benchmark loads: the interface's own table modules, bundled as-is.
export { profileFile } from "../../ui/data/table/profileFile";
