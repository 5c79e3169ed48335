/// <reference lib="webworker" />
import { handleProfileRequest, type ProfileRequest } from "./profileJob";

const scope = self as unknown as DedicatedWorkerGlobalScope;

scope.onmessage = async (event: MessageEvent<ProfileRequest>) => {
  scope.postMessage(await handleProfileRequest(event.data));
};
