// Views that draw again only for what they read. The page state's slices and the document's
// members are replaced, never edited, when they change (state.js), so comparing what a view read
// last time with what it would read now, member by member and by identity, tells whether it must
// draw again.
import { h, Component } from "./html.js";

export function sameMembers(a, b) {
  if (a === b) return true;
  if (!a || !b) return false;
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((k) => Object.is(a[k], b[k]));
}

// Views hidden at the page's first drawing, waiting to be drawn for the first time, in the order
// they were met; `holding` while that first drawing runs (holdHidden).
const waiting = new Set();
let holding = false;

// Runs `draw`, the page's first drawing, with the views that are hidden and idle while hidden
// left out: each draws nothing yet and waits, until it shows or until drawWaiting lets it draw.
// The view the player sees is painted without them.
export function holdHidden(draw) {
  holding = true;
  try {
    draw();
  } finally {
    holding = false;
  }
}

// Lets the first view still waiting from holdHidden draw at the next drawing of the page, or all
// of them with `all`; false when none was waiting.
export function drawWaiting({ all = false } = {}) {
  if (waiting.size === 0) return false;
  for (const view of [...waiting].slice(0, all ? waiting.size : 1)) {
    waiting.delete(view);
    view.owed = true;
  }
  return true;
}

// `View` drawn with the `app` prop and what `select(state)` picks from the page state; drawn again
// only when a member of that pick changed. With `idleWhileHidden`, a view whose pick has `visible`
// keeps what it drew while it stays hidden, and draws what it reads then as it shows again: a click
// on a counter changes the characters that the hidden views list too, and nobody sees them drawn.
// Such a view hidden at the page's first drawing (holdHidden) draws nothing until it shows or its
// turn comes (drawWaiting). (The character table is drawn while hidden: the page's contract reads
// its onboarding rows from any view.)
export function connect(select, View, { idleWhileHidden = false } = {}) {
  return class Connected extends Component {
    shouldComponentUpdate(next) {
      if (next.app !== this.props.app || this.owed) return true;
      const picked = select(next.state);
      if (waiting.has(this)) return picked.visible !== false;
      if (idleWhileHidden && picked.visible === false && this.picked.visible === false) return false;
      return !sameMembers(picked, this.picked);
    }

    componentWillUnmount() {
      waiting.delete(this);
    }

    render({ app, state }) {
      this.picked = select(state);
      this.owed = false;
      const first = !this.started;
      this.started = true;
      if (this.picked.visible === false && (waiting.has(this) || (first && holding && idleWhileHidden))) {
        waiting.add(this);
        return null;
      }
      waiting.delete(this);
      return h(View, { app, ...this.picked });
    }
  };
}

// `View` drawn again only when one of its props changed.
export function pure(View) {
  return class Pure extends Component {
    shouldComponentUpdate(next) {
      return !sameMembers(next, this.props);
    }

    render(props) {
      return h(View, props);
    }
  };
}
