import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { DecisionPanel } from "./DecisionPanel";

const decision = {
  question: "How should I use sales.csv?",
  detail: "Nothing is saved until you choose.",
  options: [
    { id: "usage:conversation", label: "Use in this conversation only" },
    { id: "usage:workspace", label: "Save to the workspace as data", description: "Rows become queryable" },
    { id: "confirm:cancel", label: "Cancel" },
  ],
  allowFreeText: true,
};

describe("DecisionPanel", () => {
  it("answers with an option or trimmed own words, and dismisses", () => {
    const onAnswer = vi.fn();
    const onDismiss = vi.fn();
    render(<DecisionPanel decision={decision} evaluating={false} onAnswer={onAnswer} onDismiss={onDismiss} />);
    expect(screen.getByText("Needs your decision")).toBeInTheDocument();
    expect(screen.getByText("Nothing is saved until you choose.")).toBeInTheDocument();
    fireEvent.click(screen.getByText("Save to the workspace as data"));
    expect(onAnswer).toHaveBeenLastCalledWith("usage:workspace", "Save to the workspace as data");
    const input = screen.getByLabelText("Answer in your own words");
    expect(screen.getByText("Reply")).toBeDisabled();
    fireEvent.change(input, { target: { value: "  only the totals  " } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onAnswer).toHaveBeenLastCalledWith("only the totals", "only the totals");
    expect(input).toHaveValue("");
    fireEvent.click(screen.getByLabelText("Dismiss decision"));
    expect(onDismiss).toHaveBeenCalled();
  });

  it("holds every answer while an evaluation runs", () => {
    render(<DecisionPanel decision={decision} evaluating onAnswer={vi.fn()} onDismiss={vi.fn()} />);
    for (const label of ["Use in this conversation only", "Cancel"]) expect(screen.getByText(label).closest("button")).toBeDisabled();
  });
});
