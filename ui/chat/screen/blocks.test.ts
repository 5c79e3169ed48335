import { expect, it } from "vitest";
import { BlockSplitter } from "./blocks";

it("keeps completed blocks, never splits inside a code fence, and resumes on growth", () => {
  const splitter = new BlockSplitter();
  const answer = "# Title\n\nPara one\nstill one\n\n```sql\nSELECT 1;\n\nSELECT 2;\n```\n\n| a |\n|---|\n| 1 |\n\ntail";
  // Feed it the way a stream does: growing a few characters at a time.
  let result = splitter.split("");
  for (let i = 1; i <= answer.length; i += 3) result = splitter.split(answer.slice(0, i));
  result = splitter.split(answer);
  expect(result.stable).toEqual(["# Title", "Para one\nstill one", "```sql\nSELECT 1;\n\nSELECT 2;\n```", "| a |\n|---|\n| 1 |"]);
  expect(result.tail).toBe("tail");
  expect([...result.stable, result.tail].join("\n\n")).toBe(answer);
});

it("starts over when the text is not a continuation", () => {
  const splitter = new BlockSplitter();
  splitter.split("one\n\ntwo");
  expect(splitter.split("other\n\nnext")).toEqual({ stable: ["other"], tail: "next" });
});
