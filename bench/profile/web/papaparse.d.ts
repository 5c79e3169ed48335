// The benchmark only calls the bare parse; papaparse ships no type declarations.
declare module "papaparse" {
  const Papa: { parse(input: string): unknown };
  export default Papa;
}
