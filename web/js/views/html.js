// The view layer's one import of the renderer: htm's tagged templates over Preact.
export {
  h, html, render, Component, useState, useEffect, useLayoutEffect, useRef,
} from "../../vendor/htm-preact/standalone.module.js";
