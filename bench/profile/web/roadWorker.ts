// The roads of ./roads in a dedicated worker, as profileFile's worker would run them.
import { ROADS } from "./roads";

self.onmessage = async (event: MessageEvent<{ id: number; road: string; file: Blob }>) => {
  const { id, road, file } = event.data;
  try {
    const profile = await ROADS[road](file);
    self.postMessage({ id, ok: true, rows: profile.rowCount });
  } catch (error) {
    self.postMessage({ id, ok: false, message: String(error) });
  }
};
