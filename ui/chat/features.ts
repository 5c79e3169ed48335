// Each feature folder registers itself with the chat when imported here; the order is the order
// their panels take in one slot.
import "./decisions";
import "./attachments";
import "./integrationForm";
import "../offline/chatFeature";
