/** Deployment settings, stamped in by the build from config/deployment.json. */
declare const __VELMORA_DEPLOYMENT__: {
  apiHost: string;
  baasHost: string;
  portalHost: string;
  projectId: string;
  databaseId: string;
  verificationSiteKey: string;
  shellMarker: string;
  botName: string;
  appIdentifier: string;
  localBackend: boolean;
};
/** ISO time of the interface build. */
declare const __BUILD_TIME__: string;
