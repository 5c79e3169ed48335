/**
 * A deterministic Markdown answer of about 50 KB, shaped like a long analyst report: headings,
 * paragraphs, lists, tables and code blocks, cut into equal pieces as a stream would send them.
 */
const REGIONS = ["North", "South", "East", "West", "Central", "Coastal", "Highlands", "Metro"];
const PRODUCTS = ["Starter", "Team", "Business", "Enterprise", "Add-on", "Support"];

function section(n) {
  const region = REGIONS[n % REGIONS.length];
  const rows = PRODUCTS.map((p, i) => `| ${p} | ${(1200 + n * 37 + i * 113).toLocaleString("en-US")} | ${((n * 7 + i * 3) % 19) - 6}% | ${40 + ((n + i) % 50)} |`);
  return [
    `## ${n + 1}. ${region} region`,
    "",
    `Revenue in the **${region}** region moved by ${(n % 9) - 3}% against the previous period, driven mostly by renewals and a handful of large new accounts. The pipeline for next quarter looks ${n % 2 ? "healthy" : "thin"}, and two accounts need attention before the end of the month.`,
    "",
    "| Product | Revenue | Change | Accounts |",
    "|---|---:|---:|---:|",
    ...rows,
    "",
    `- Largest account: *Account ${n * 13 + 7}* with ${(9000 + n * 211).toLocaleString("en-US")} in the period`,
    `- Churned accounts: ${n % 4}, all on the Starter plan`,
    `- [x] Renewal reminders sent`,
    `- [ ] Follow-up calls scheduled`,
    "",
    "```sql",
    `SELECT product, SUM(amount) AS revenue`,
    `FROM sales WHERE region = '${region}' AND period = 'Q${(n % 4) + 1}'`,
    "GROUP BY product ORDER BY revenue DESC;",
    "```",
    "",
  ].join("\n");
}

export function buildAnswer(targetBytes = 50_000) {
  let text = "# Quarterly sales review\n\nA region-by-region look at revenue, accounts and what needs attention.\n\n";
  for (let n = 0; text.length < targetBytes; n++) text += section(n);
  return text.slice(0, targetBytes);
}

export function pieces(text, count) {
  const size = Math.ceil(text.length / count);
  const out = [];
  for (let i = 0; i < text.length; i += size) out.push(text.slice(i, i + size));
  return out;
}

/**
 * Lists and quotes in the shapes whose margins meet at their edges: loose, tight and nested
 * lists, quotes after an item's text, code and tables in items, task lists, long numbered lists,
 * empty items; each shape also first and last in its answer. With a report around them.
 */
export const LIST_SHAPES = [
  "- one\n- two\n- three",
  "- loose one\n\n- loose two\n\n  more of two",
  "- a\n  - nested b\n  - nested c",
  "- a\n\n  - loose nested\n\n  - again\n\n- d",
  "- item text\n  > a quote after the text\n  > still the quote",
  "- item\n\n  ```sql\n  SELECT 1;\n  ```",
  "- [x] done\n- [ ] open task\n- [ ] another",
  "1. first\n2. second\n3. third",
  "8. eight\n9. nine\n10. ten\n11. eleven",
  "- - list in a list\n  - second",
  "-\n- after an empty item",
  "- # heading in an item",
  "- item with a table\n\n  | a | b |\n  |---|---|\n  | 1 | 2 |",
  "> quoted one\n>\n> quoted two",
  "> - a list in a quote\n> - more",
  "> quote\n>\n> ```\n> code in a quote\n> ```",
  "- ends in a quote\n\n  > the quote",
  "- text then code\n  ```\n  x\n  ```\n  and text after",
];

export function layoutAnswers() {
  const report = buildAnswer(6_000);
  const middle = LIST_SHAPES.map((shape) => `Before the shape.\n\n${shape}\n\nAfter the shape.`).join("\n\n");
  return [
    `${report}\n\n${middle}`,
    ...LIST_SHAPES.map((shape) => `${shape}\n\nBetween.\n\n${shape}`),
  ];
}
