import { useEffect, useRef, useState } from "react";
import { DebouncedSearch, type SearchOutcome } from "./debounced";
import type { SearchHit, SearchKind } from "./searchApi";

export type SearchRunner = (query: string, kinds: readonly SearchKind[], limit: number) => Promise<SearchHit[]>;

/** The hits for the text as typed (debounced, the latest text's answer only). */
export function useSearch(text: string, run: SearchRunner, kinds: readonly SearchKind[], limit: number) {
  const [outcome, setOutcome] = useState<SearchOutcome<SearchHit[]>>({ status: "idle" });
  const kindsKey = kinds.join(",");
  const search = useRef<DebouncedSearch<SearchHit[]> | null>(null);

  useEffect(() => {
    const list = kindsKey ? (kindsKey.split(",") as SearchKind[]) : [];
    const s = new DebouncedSearch<SearchHit[]>((q) => run(q, list, limit), setOutcome);
    search.current = s;
    return () => s.cancel();
  }, [run, kindsKey, limit]);

  useEffect(() => {
    search.current?.update(text);
  }, [text, run, kindsKey, limit]);

  return outcome;
}
