// Placeholder script of the page: marks the document as scripted.
document.documentElement.dataset.script = "loaded";
