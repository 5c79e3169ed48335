import { HumanVerification } from "../frame/HumanVerification";
import { chatServices } from "./services";
import { ChatScreen } from "./screen/ChatScreen";
import "./features";

/** The chat screen as the route table mounts it, bound to the real services. */
export function ChatRoute() {
  return (
    <ChatScreen
      services={chatServices}
      renderVerification={(onToken) => <HumanVerification onChange={onToken} />}
    />
  );
}
