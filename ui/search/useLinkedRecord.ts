import { useEffect } from "react";
import { useSearchParams } from "react-router";

/**
 * A search hit opens its record on its screen: the record's id comes as `?param=ID`. Once the
 * screen's list is in (`ready`), `open` is given the id; it returns false when the list has no
 * such record, and the screen says so. The parameter is then dropped, with the `also` ones that
 * came with it, so it acts once.
 */
export function useLinkedRecord(
  param: string,
  ready: boolean,
  open: (id: string) => boolean,
  missing: () => void,
  also: readonly string[] = [],
) {
  const [params, setParams] = useSearchParams();
  const asked = params.get(param);
  useEffect(() => {
    if (asked === null || !ready) return;
    if (!open(asked)) missing();
    setParams(
      (p) => {
        p.delete(param);
        for (const other of also) p.delete(other);
        return p;
      },
      { replace: true },
    );
    // Only the id and the list's readiness decide; the callbacks are read when they do.
  }, [asked, ready]);
}
