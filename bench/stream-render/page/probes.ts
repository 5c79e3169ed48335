// THROWAWAY bisect probes
export const PROBES: Record<string, string> = {
  base: "",
  noscrollbar: "[data-testid=conversation]{scrollbar-width:none}",
  transp: ".chat-markdown, .chat-markdown *{color:transparent!important;text-decoration-color:transparent!important}",
  hidden: ".chat-markdown{visibility:hidden}",
  hideall: "[data-testid=conversation] *{visibility:hidden!important}",
  noradius: "*{border-radius:0!important}",
  noborder: "*{border-color:transparent!important}",
  nobg: "[data-testid=conversation] *{background:transparent!important}",
  noshadow: "*{box-shadow:none!important}",
  notrans: "*{transition:none!important}",
  nocontain: ".chat-markdown *{contain:none!important}",
  tblvis: ".chat-markdown .md-table-wrap{overflow:visible!important}",
  fastfont: "*{text-rendering:optimizeSpeed!important;font-kerning:none!important;font-variant-ligatures:none!important}",
  blockcol: "[data-testid=conversation] > div{display:block!important} [data-testid=conversation] > div > * + * > *{margin-top:1.5rem}",
  blockrow: "article{display:block!important;position:relative;padding-left:2.75rem} article > :first-child{position:absolute;left:0;top:0}",
};
