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
// only when a member of that pick changed.
export function connect(select, View) {
  return class Connected extends Component {
    shouldComponentUpdate(next) {
      return next.app !== this.props.app || !sameMembers(select(next.state), this.picked);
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
