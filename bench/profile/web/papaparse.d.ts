// The benchmark only calls the parse with a row callback; papaparse ships no type declarations.
declare module "papaparse" {
  const Papa: { parse(input: string, config?: { step?: (row: unknown) => void }): unknown };
  export default Papa;
}
