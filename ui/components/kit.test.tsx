import { render, screen } from "@testing-library/react";
import { Trash2 } from "lucide-react";
import { describe, expect, it, vi } from "vitest";
import { Button, IconButton } from "./Button";
import { withConfirmation } from "./confirm";
import { SelectField } from "./Field";
import { failureText, MessageLine } from "./MessageLine";

describe("confirm before destroy", () => {
  it.each([
    [true, 1, "done"],
    [false, 0, undefined],
  ])("answer %s runs the action %i times", async (answer, runs, result) => {
    vi.spyOn(window, "confirm").mockReturnValue(answer);
    const action = vi.fn().mockResolvedValue("done");
    expect(await withConfirmation("Delete it?", action)).toBe(result);
    expect(window.confirm).toHaveBeenCalledWith("Delete it?");
    expect(action).toHaveBeenCalledTimes(runs);
  });
});

describe("screen kit", () => {
  it("a busy button is disabled and spins; an icon button is named by its label", () => {
    render(
      <>
        <Button busy>Save</Button>
        <IconButton icon={Trash2} label="Delete sales" />
      </>,
    );
    expect(screen.getByRole("button", { name: "Save" })).toBeDisabled();
    expect(screen.getByTestId("button-spinner")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Delete sales" })).toHaveAttribute("title", "Delete sales");
  });

  it("the message line announces errors, stays quiet for other tones, and is absent without text", () => {
    const { rerender, container } = render(<MessageLine message={{ tone: "error", text: "Could not load" }} />);
    expect(screen.getByRole("alert")).toHaveTextContent("Could not load");
    rerender(<MessageLine message={{ tone: "success", text: "Saved" }} />);
    expect(screen.getByRole("status")).toHaveTextContent("Saved");
    rerender(<MessageLine message={null} />);
    expect(container).toBeEmptyDOMElement();
  });

  it("a select keeps a value outside its options instead of silently changing it", () => {
    render(<SelectField label="Method" value="PATCH" onChange={() => {}} options={[{ value: "GET", label: "GET" }]} />);
    expect(screen.getByLabelText("Method")).toHaveValue("PATCH");
  });

  it.each([
    [new Error("Boom"), "Boom"],
    [new Error(""), "Fallback"],
    ["plain", "plain"],
    [{ message: "not an error" }, "Fallback"],
  ])("failureText(%o) is %s", (error, want) => {
    expect(failureText(error, "Fallback")).toBe(want);
  });
});
