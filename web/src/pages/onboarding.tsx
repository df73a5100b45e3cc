// The onboarding page's entry: the store over the bridge's commands, drawn into #root.
import { render } from "preact";
import "../theme/theme.css";
import * as commands from "../bridge/commands";
import { ready } from "../bridge/events";
import { OnboardingPage } from "../onboarding/OnboardingPage";
import { OnboardingStore } from "../onboarding/store";

const store = new OnboardingStore({
  getOnboardingState: commands.getOnboardingState,
  getSettings: commands.getSettings,
  setSetting: commands.setSetting,
  finishOnboarding: commands.finishOnboarding,
});

const root = document.getElementById("root");
if (root) render(<OnboardingPage store={store} ready={ready} />, root);
