import { conversationStatePath, CONVERSATION_EVALUATE_PATH } from "../../services/contract";
import type { EvaluateRequest, ExecutionState, TurnEvaluation } from "./types";

export interface DecisionTransport {
  get(path: string): Promise<unknown>;
  post(path: string, body: unknown): Promise<unknown>;
  put(path: string, body: unknown): Promise<unknown>;
  /** The one diagnostic line the interface writes. */
  warn(message: string, error: unknown): void;
}

const isObject = (v: unknown): v is Record<string, unknown> => Boolean(v) && typeof v === "object" && !Array.isArray(v);

/** The decision service's calls: failures never reach the turn, they mean "not evaluated". */
export function createDecisionApi(transport: DecisionTransport) {
  async function evaluateTurn(request: EvaluateRequest): Promise<TurnEvaluation | undefined> {
    const body: Record<string, unknown> = { message: request.message };
    if (request.option !== undefined) body.option = request.option;
    if (request.conversationId) body.conversationId = request.conversationId;
    body.workspaceId = request.workspaceId;
    body.mode = request.mode || "agent";
    body.attachments = request.attachments;
    body.sources = request.sources;
    if (request.state) body.state = request.state;
    body.history = request.history;
    try {
      const reply = await transport.post(CONVERSATION_EVALUATE_PATH, body);
      if (!isObject(reply)) throw new Error("The decision service answered without an evaluation");
      return {
        state: isObject(reply.state) ? (reply.state as ExecutionState) : {},
        decision: isObject(reply.decision) ? (reply.decision as unknown as TurnEvaluation["decision"]) : null,
        execution_request: isObject(reply.execution_request)
          ? (reply.execution_request as TurnEvaluation["execution_request"])
          : null,
      };
    } catch (error) {
      transport.warn("[conversation] evaluate unavailable, using legacy flow", error);
      return undefined;
    }
  }

  async function fetchExecutionState(conversationId: string): Promise<ExecutionState | undefined> {
    try {
      const reply = await transport.get(conversationStatePath(conversationId));
      return isObject(reply) && isObject(reply.state) ? (reply.state as ExecutionState) : undefined;
    } catch {
      return undefined;
    }
  }

  function setExecutionStatus(conversationId: string, status: string): void {
    transport.put(conversationStatePath(conversationId), { execution_status: status }).catch(() => {});
  }

  return { evaluateTurn, fetchExecutionState, setExecutionStatus };
}

export type DecisionApi = ReturnType<typeof createDecisionApi>;
