// Each feature folder registers itself with the chat when imported here.
import "./decisions";
