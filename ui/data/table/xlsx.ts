// The workbook reader's own chunk: table.ts imports this module dynamically, so the reader
// (hundreds of kilobytes) is fetched only when the first workbook is opened.
export { read, utils } from "@e965/xlsx";
