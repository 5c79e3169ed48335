import { importTableAsSource, uploadKnowledgeDocument } from "../../data";
import { registerChatExtension } from "../turn/extensions";
import { createAttachmentsExtension } from "./extension";

registerChatExtension(createAttachmentsExtension({ importTableAsSource, uploadKnowledgeDocument }));
