// The panel page until its interface lands: reports ready so events reach it.
import { ready } from "./bridge.js";

ready();
