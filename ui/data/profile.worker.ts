/// <reference lib="webworker" />
import { handleProfileRequest, type ProfileRequest } from "./profileJob";

const scope = self as unknown as DedicatedWorkerGlobalScope;

scope.onmessage = (event: MessageEvent<ProfileRequest>) => {
  scope.postMessage(handleProfileRequest(event.data));
};
