#!/usr/bin/python3
"""The table (and figures) of scripts/bench, from Google Benchmark's JSON results.

    bench-table.py [--plot FOLDER] RESULTS-FOLDER NAME...

Reads RESULTS-FOLDER/NAME.json for each NAME. A row is one benchmark run (its repetitions
together) with a "ratio" counter: the min / median / max of the ratio over the repetitions, the
"goal" counter and PASS when the median is at or over the goal. With --plot, each benchmark labelled
"plot:<figure>" (or "plot:<figure>:<unit of y>") is a point of that figure: x is the benchmark's
first argument, y the medians of its "ours" and "peer" counters; each figure is drawn as
FOLDER/<figure>.png.
"""
import argparse
import json
import os
import statistics
import sys
from collections import defaultdict


def repetitions(path):
    """The runs of one results file: run name -> list of its repetitions' entries."""
    with open(path) as f:
        data = json.load(f)
    runs = defaultdict(list)
    for entry in data.get("benchmarks", []):
        if entry.get("run_type", "iteration") == "iteration" and "error_message" not in entry:
            runs[entry["run_name"]].append(entry)
    return runs


def first_argument(run_name):
    """(8, "") of "BM_Gets/8/real_time", (8, "threads") of "BM_Gets/threads:8"; (None, "") without one."""
    for part in run_name.split("/")[1:]:
        name, _, value = part.rpartition(":")
        try:
            return float(value), name
        except ValueError:
            continue
    return None, ""


def row_name(name, run_name):
    """"http_client: BM_Get/8" of bench_http_client and "BM_Get/8/iterations:3/manual_time"."""
    kept = [part for part in run_name.split("/")
            if not part.startswith("iterations:") and part not in ("manual_time", "real_time")]
    return name.removeprefix("bench_") + ": " + "/".join(kept)


def table_rows(names, results):
    rows = []
    for name in names:
        path = os.path.join(results, name + ".json")
        if not os.path.exists(path):
            rows.append((name, None, None, None, None, "NO RESULT"))
            continue
        for run_name, entries in repetitions(path).items():
            ratios = [e["ratio"] for e in entries if "ratio" in e]
            if not ratios:
                continue
            goals = [e["goal"] for e in entries if "goal" in e]
            goal = goals[0] if goals else None
            median = statistics.median(ratios)
            verdict = "-" if goal is None else ("PASS" if median >= goal else "BELOW")
            rows.append((row_name(name, run_name), min(ratios), median, max(ratios), goal, verdict))
    return rows


def print_table(rows):
    def number(value):
        return "-" if value is None else f"{value:.2f}"

    width = max([len("row")] + [len(r[0]) for r in rows])
    print(f"{'row':<{width}}  {'min':>6} {'median':>6} {'max':>6} {'goal':>6}  verdict")
    for row, low, median, high, goal, verdict in rows:
        print(f"{row:<{width}}  {number(low):>6} {number(median):>6} {number(high):>6} {number(goal):>6}  {verdict}")


def figure_points(names, results):
    """(figure, unit of y) -> list of (x, ours, peer, x's name), from the medians of the repetitions."""
    figures = defaultdict(list)
    for name in names:
        path = os.path.join(results, name + ".json")
        if not os.path.exists(path):
            continue
        for run_name, entries in repetitions(path).items():
            label = entries[0].get("label", "")
            x, x_name = first_argument(run_name)
            if not label.startswith("plot:") or x is None:
                continue
            ours = statistics.median(e["ours"] for e in entries)
            peer = statistics.median(e["peer"] for e in entries)
            figure, _, unit = label[len("plot:"):].partition(":")
            figures[(figure, unit)].append((x, ours, peer, x_name))
    return figures


def draw(figures, folder):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    os.makedirs(folder, exist_ok=True)
    for (figure, unit), points in figures.items():
        points.sort()
        xs = [p[0] for p in points]
        fig, axes = plt.subplots(figsize=(6, 4))
        axes.plot(xs, [p[1] for p in points], marker="o", label="NyxWeb")
        axes.plot(xs, [p[2] for p in points], marker="s", label="peer")
        ys = [y for p in points for y in p[1:3] if y > 0]
        if len(xs) > 2 and xs[-1] / max(xs[0], 1e-9) >= 16:
            axes.set_xscale("log", base=2)
        if ys and max(ys) / min(ys) >= 16:
            axes.set_yscale("log")
        axes.set_xlabel(points[0][3])
        axes.set_ylabel(unit)
        axes.set_xticks(xs, [f"{x:g}" for x in xs])
        axes.set_title(figure.replace("-", " "))
        axes.grid(True, alpha=0.3)
        axes.legend()
        fig.tight_layout()
        out = os.path.join(folder, figure + ".png")
        fig.savefig(out, dpi=100)
        plt.close(fig)
        print(f"figure: {out}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plot", metavar="FOLDER")
    parser.add_argument("results")
    parser.add_argument("names", nargs="+")
    args = parser.parse_args()
    rows = table_rows(args.names, args.results)
    print_table(rows)
    if args.plot:
        draw(figure_points(args.names, args.results), args.plot)
    return 0


if __name__ == "__main__":
    sys.exit(main())
