export { Button, IconButton, type ButtonProps, type ButtonVariant } from "./Button";
export { Checkbox, inputClass, SearchField, SelectField, TextField, type SelectOption } from "./Field";
export { failureText, MessageLine, type MessageTone, type ScreenMessage } from "./MessageLine";
export { confirmDestroy, withConfirmation } from "./confirm";
export { ScreenHeader, ScreenPage } from "./ScreenHeader";
export { DropZone } from "./DropZone";
export { useQuery, type QueryOptions, type QueryState } from "./useQuery";
