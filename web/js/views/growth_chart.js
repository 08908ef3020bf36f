// The growth chart: combat power (left axis) and item level (right axis) over time, drawn by uPlot,
// which is loaded the first time a chart is shown. `data` is [times in seconds, combat power, item
// level]; a missing value is null and the line runs across it. Its colours are the page's palette
// (app.css), read when it is drawn, so it is drawn again when the theme changes.
import { html, Component } from "./html.js";

let loading = null;
const loadPlot = () => (loading ??= import("../../vendor/uplot/uPlot.esm.js").then((m) => m.default));

const HEIGHT = 280;

function palette() {
  const css = getComputedStyle(document.documentElement);
  const color = (name) => css.getPropertyValue(name).trim();
  return { combatPower: color("--chart-1"), itemLevel: color("--chart-2"), axis: color("--muted"), grid: color("--grid"), ticks: color("--line") };
}

function options(width, labels) {
  const COLORS = palette();
  const axis = { stroke: COLORS.axis, grid: { stroke: COLORS.grid }, ticks: { stroke: COLORS.ticks } };
  return {
    width,
    height: HEIGHT,
    cursor: { drag: { x: false, y: false } },
    scales: { x: { time: true }, cp: { auto: true }, il: { auto: true } },
    series: [
      { label: "날짜", value: (u, v) => (v == null ? "-" : new Date(v * 1000).toLocaleDateString("ko-KR")) },
      { label: labels.combatPower, scale: "cp", value: (u, v) => (v == null ? "-" : `${v.toLocaleString("ko-KR")}K`), stroke: COLORS.combatPower, width: 2, spanGaps: true, points: { show: false } },
      { label: labels.itemLevel, scale: "il", stroke: COLORS.itemLevel, width: 2, spanGaps: true, points: { show: false } },
    ],
    // The legend names the series; each value axis takes its series' colour instead of a label.
    axes: [
      { ...axis },
      { ...axis, scale: "cp", stroke: COLORS.combatPower, size: 76, values: (u, ticks) => ticks.map((v) => `${v.toLocaleString("ko-KR")}K`) },
      { ...axis, scale: "il", side: 1, stroke: COLORS.itemLevel, size: 56, grid: { show: false } },
    ],
  };
}

export class GrowthChart extends Component {
  componentDidMount() {
    this.observer = new ResizeObserver(() => this.plot?.setSize({ width: this.width(), height: HEIGHT }));
    this.observer.observe(this.base);
    loadPlot().then((UPlot) => {
      if (!this.base) return;
      this.UPlot = UPlot;
      this.draw();
    }, (e) => {
      this.base.querySelector(".chart-area").textContent = `그래프를 불러오지 못했습니다: ${e.message}`;
    });
  }

  componentDidUpdate(prev) {
    if (!this.UPlot) return;
    if (prev.labels !== this.props.labels || prev.theme !== this.props.theme) this.draw();
    else if (prev.data !== this.props.data) this.plot.setData(this.props.data);
  }

  componentWillUnmount() {
    this.observer?.disconnect();
    this.plot?.destroy();
  }

  shouldComponentUpdate(next) {
    return next.data !== this.props.data || next.labels !== this.props.labels || next.theme !== this.props.theme;
  }

  width() {
    return Math.max(240, this.base.clientWidth);
  }

  draw() {
    this.plot?.destroy();
    const area = this.base.querySelector(".chart-area");
    this.plot = new this.UPlot(options(this.width(), this.props.labels), this.props.data, area);
  }

  render({ label }) {
    return html`<figure class="growth-chart" id="growthChart" aria-label=${label}><div class="chart-area"></div></figure>`;
  }
}
