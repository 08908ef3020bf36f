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

// `View` drawn with the `app` prop and what `select(state)` picks from the page state; drawn again
// only when a member of that pick changed. With `idleWhileHidden`, a view whose pick has `visible`
// keeps what it drew while it stays hidden, and draws what it reads then as it shows again: a click
// on a counter changes the characters that the hidden views list too, and nobody sees them drawn.
// (The character table is drawn while hidden: the page's contract reads its onboarding rows from
// any view.)
export function connect(select, View, { idleWhileHidden = false } = {}) {
  return class Connected extends Component {
    shouldComponentUpdate(next) {
      if (next.app !== this.props.app) return true;
      const picked = select(next.state);
      if (idleWhileHidden && picked.visible === false && this.picked.visible === false) return false;
      return !sameMembers(picked, this.picked);
    }

    render({ app, state }) {
      this.picked = select(state);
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
