import { apiGet } from "../services/api";

/** What the search answers: the caller's own records, best first. */
export type SearchKind = "conversation" | "message" | "report" | "insight" | "document";

export interface SnippetPiece {
  text: string;
  mark: boolean;
}

export interface SearchHit {
  kind: SearchKind;
  id: string;
  title: string;
  snippet: SnippetPiece[];
  conversationId?: string;
  messageIndex?: number;
  role?: "user" | "assistant";
  /** A document's knowledge base. */
  datasetId?: string;
}

const KINDS: readonly SearchKind[] = ["conversation", "message", "report", "insight", "document"];

type Json = Record<string, unknown>;
const asText = (v: unknown) => (typeof v === "string" ? v : v == null ? "" : String(v));

export function searchPath(query: string, kinds: readonly SearchKind[], limit: number): string {
  const params = new URLSearchParams();
  params.append("q", query);
  if (kinds.length) params.append("kinds", kinds.join(","));
  params.append("limit", String(limit));
  return `/search?${params.toString()}`;
}

/** The answer's hits; anything not in the expected shape is left out, never shown half. */
export function normaliseHits(body: unknown): SearchHit[] {
  const hits = body && typeof body === "object" ? (body as Json).hits : undefined;
  if (!Array.isArray(hits)) return [];
  const out: SearchHit[] = [];
  for (const raw of hits) {
    if (!raw || typeof raw !== "object") continue;
    const h = raw as Json;
    const kind = h.kind as SearchKind;
    if (!KINDS.includes(kind) || !asText(h.id)) continue;
    const open = (h.open && typeof h.open === "object" ? h.open : {}) as Json;
    const snippet = (Array.isArray(h.snippet) ? h.snippet : [])
      .filter((p): p is Json => Boolean(p) && typeof p === "object")
      .map((p) => ({ text: asText(p.text), mark: p.mark === true }));
    const hit: SearchHit = { kind, id: asText(h.id), title: asText(h.title), snippet };
    if (open.conversationId) hit.conversationId = asText(open.conversationId);
    if (typeof open.messageIndex === "number" && Number.isInteger(open.messageIndex) && open.messageIndex >= 0)
      hit.messageIndex = open.messageIndex;
    if (open.role === "user" || open.role === "assistant") hit.role = open.role;
    if (open.datasetId) hit.datasetId = asText(open.datasetId);
    out.push(hit);
  }
  return out;
}

export async function searchRecords(query: string, kinds: readonly SearchKind[], limit = 20): Promise<SearchHit[]> {
  return normaliseHits(await apiGet(searchPath(query, kinds, limit)));
}

/** Where a hit opens: a message in its conversation (scrolled to), or the screen that shows the record. */
export function hitPath(hit: SearchHit): string {
  switch (hit.kind) {
    case "conversation":
      return `/c/${encodeURIComponent(hit.id)}`;
    case "message": {
      const at = hit.messageIndex === undefined ? "" : `?message=${hit.messageIndex}`;
      return `/c/${encodeURIComponent(hit.conversationId ?? hit.id)}${at}`;
    }
    case "report":
      return `/reports?report=${encodeURIComponent(hit.id)}`;
    case "insight":
      return `/feed?insight=${encodeURIComponent(hit.id)}`;
    case "document": {
      const base = hit.datasetId ? `base=${encodeURIComponent(hit.datasetId)}&` : "";
      return `/knowledge?${base}document=${encodeURIComponent(hit.id)}`;
    }
  }
}
