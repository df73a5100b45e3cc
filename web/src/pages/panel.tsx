// The panel page's entry: the store over the bridge's commands, drawn into #root.
import { render } from "preact";
import "../theme/theme.css";
import { bridgeNative } from "../panel/native";
import { PanelPage } from "../panel/PanelPage";
import { PanelStore } from "../panel/store";

const store = new PanelStore(bridgeNative, (light) => document.documentElement.classList.toggle("light", light));

const root = document.getElementById("root");
if (root) render(<PanelPage store={store} />, root);
