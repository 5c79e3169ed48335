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
