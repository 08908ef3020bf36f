// The view layer's one import of the renderer: htm's tagged templates over Preact.
export { html, render, Component, useState, useEffect, useRef } from "../../vendor/htm-preact/standalone.module.js";
