// The onboarding page until its interface lands: the shared stylesheet, and ready so events reach
// it.
import "../theme/theme.css";
import { ready } from "../bridge/events";

void ready();
