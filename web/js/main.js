// The page's entry: builds the page into #app, publishes its global functions and starts it.
import { api } from "./api.js";
import { createPage } from "./page.js";
import { publish } from "./edge.js";

publish(createPage({ api, root: document.getElementById("app") }));
