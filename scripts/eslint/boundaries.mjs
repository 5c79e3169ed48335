// Two boundaries of the interface, checked on every file of ui/:
// - only ui/services/host/ talks to the native bridge;
// - screens do not import each other: a screen is reached only through the route table, so
//   each one can change, load lazily or go away on its own.
import { dirname, join, normalize, relative, sep } from "node:path";

const BRIDGE_NAMES = new Set(["__VELMORA_INTERNALS__", "__VELMORA__"]);
const SCREEN_MODULE = /(Screen|Route)(\.tsx?)?$/;
const ROUTE_TABLE = join("ui", "frame", "AppRoutes.tsx");

/** The path of a file relative to the repository, with "/" separators: ui/chat/x.ts. */
function repoPath(context) {
  const file = context.filename ?? context.getFilename();
  const cwd = context.cwd ?? context.getCwd();
  return relative(cwd, file).split(sep).join("/");
}

const inHostSeam = (path) => path.startsWith("ui/services/host/");

const noBridge = {
  meta: {
    type: "problem",
    docs: { description: "Only ui/services/host/ may touch the native bridge" },
    messages: { bridge: "{{name}} is the native bridge: reach it through ui/services/host/ instead." },
    schema: [],
  },
  create(context) {
    if (inHostSeam(repoPath(context))) return {};
    const report = (node, name) => context.report({ node, messageId: "bridge", data: { name } });
    return {
      Identifier(node) {
        if (BRIDGE_NAMES.has(node.name)) report(node, node.name);
      },
      Literal(node) {
        if (typeof node.value === "string" && BRIDGE_NAMES.has(node.value)) report(node, node.value);
      },
      MemberExpression(node) {
        const object = node.object;
        const property = node.property;
        const named = (n, name) => (n.type === "Identifier" && n.name === name) || (n.type === "Literal" && n.value === name);
        const isWebkit = named(object, "webkit") || (object.type === "MemberExpression" && named(object.property, "webkit"));
        if (isWebkit && named(property, "messageHandlers")) report(node, "webkit.messageHandlers");
      },
    };
  },
};

/** The area of a ui file: its first folder (chat, data, frame, ...). */
const areaOf = (path) => path.split("/")[1] ?? "";

const noScreenImport = {
  meta: {
    type: "problem",
    docs: { description: "Screens are reached only through the route table" },
    messages: {
      crossArea: "{{target}} is a screen of another area: only the route table imports it.",
      screenToScreen: "A screen does not import another screen ({{target}}).",
    },
    schema: [],
  },
  create(context) {
    const importer = repoPath(context);
    if (importer === ROUTE_TABLE.split(sep).join("/")) return {};
    // A route file may load its own area's screen; a screen loads no other screen at all.
    const importerIsScreen = /Screen$/.test(importer.replace(/\.tsx?$/, ""));
    function check(node, source) {
      if (typeof source !== "string" || !source.startsWith(".")) return;
      const target = normalize(join(dirname(importer), source)).split(sep).join("/");
      if (!SCREEN_MODULE.test(target)) return;
      if (importerIsScreen && /Screen(\.tsx?)?$/.test(target)) {
        context.report({ node, messageId: "screenToScreen", data: { target } });
      } else if (areaOf(target) !== areaOf(importer)) {
        context.report({ node, messageId: "crossArea", data: { target } });
      }
    }
    return {
      ImportDeclaration(node) {
        check(node, node.source.value);
      },
      ExportNamedDeclaration(node) {
        if (node.source) check(node, node.source.value);
      },
      ExportAllDeclaration(node) {
        check(node, node.source.value);
      },
      ImportExpression(node) {
        if (node.source.type === "Literal") check(node, node.source.value);
      },
    };
  },
};

export default { meta: { name: "velmora-boundaries" }, rules: { "no-bridge": noBridge, "no-screen-import": noScreenImport } };
