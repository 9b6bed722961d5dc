#!/usr/bin/env python3
"""Checks the module graph of the nbldpc_sweep package: every module sits in
one layer of LAYERS and imports, at module or function level, only modules
of lower layers (so there is no circle and no upward or sideways import),
and no module uses another's private names (`from .x import _y`, `x._y`).

    tools/check_imports.py [PACKAGE_DIR] [--graph]

--graph prints the imports of every module. Exit status 0 when the graph is
clean, 1 with one line per fault otherwise."""

import ast
import os
import sys

# Lowest first. A module may import the modules of the layers below its own.
LAYERS = [
    ("base", ["errors"]),
    ("values", ["files", "params", "stats", "codefile", "logs"]),
    ("helpers", ["design", "sweepdir", "program", "options", "logcache"]),
    ("channels", ["channels"]),
    ("readers", ["records", "summary", "progress", "engines", "slurm", "optimize_plot"]),
    ("sweep", ["runner"]),
    ("commands", ["run", "collect", "plot", "threshold", "limits", "de", "optimize",
                  "constellation"]),
    ("dispatch", ["cli"]),
]
PACKAGE = "nbldpc_sweep"


def layer_of():
    return {module: index for index, (_, modules) in enumerate(LAYERS) for module in modules}


class Imports(ast.NodeVisitor):
    """The package modules one file imports, and its uses of private names."""

    def __init__(self, known):
        self.known = known
        self.modules = {}  # imported module -> first line
        self.aliases = {}  # local name -> package module
        self.private = []  # (line, text)

    def _add(self, module, line):
        self.modules.setdefault(module, line)

    def visit_ImportFrom(self, node):
        package_level = node.level == 1 or (node.level == 0 and node.module
                                            and node.module.split(".")[0] == PACKAGE)
        if not package_level:
            return
        base = node.module if node.level == 1 else ".".join(node.module.split(".")[1:])
        if base:
            self._add(base.split(".")[0], node.lineno)
            for alias in node.names:
                if alias.name.startswith("_"):
                    self.private.append((node.lineno, f"from .{base} import {alias.name}"))
        else:
            for alias in node.names:
                self._add(alias.name, node.lineno)
                self.aliases[alias.asname or alias.name] = alias.name

    def visit_Import(self, node):
        for alias in node.names:
            parts = alias.name.split(".")
            if parts[0] == PACKAGE and len(parts) > 1:
                self._add(parts[1], node.lineno)
                if alias.asname:
                    self.aliases[alias.asname] = parts[1]

    def visit_Attribute(self, node):
        if isinstance(node.value, ast.Name) and node.value.id in self.aliases \
                and node.attr.startswith("_") and not node.attr.startswith("__"):
            self.private.append((node.lineno, f"{node.value.id}.{node.attr}"))
        self.generic_visit(node)


def scan(directory):
    """{module: Imports} of every module of the package directory."""
    names = sorted(n[:-3] for n in os.listdir(directory)
                   if n.endswith(".py") and n != "__init__.py")
    found = {}
    for name in names:
        path = os.path.join(directory, name + ".py")
        with open(path, encoding="utf-8") as handle:
            tree = ast.parse(handle.read(), path)
        visitor = Imports(set(names))
        visitor.visit(tree)
        found[name] = visitor
    return found


def circles(graph):
    """Every import circle, each once, as a list of modules."""
    found, seen = [], set()

    def walk(node, path, on_path):
        for nxt in sorted(graph.get(node, ())):
            if nxt in on_path:
                circle = path[path.index(nxt):]
                key = frozenset(circle)
                if key not in seen:
                    seen.add(key)
                    found.append(circle + [nxt])
            elif nxt not in done:
                walk(nxt, path + [nxt], on_path | {nxt})
        done.add(node)

    done = set()
    for start in sorted(graph):
        if start not in done:
            walk(start, [start], {start})
    return found


def check(directory):
    found = scan(directory)
    layers = layer_of()
    faults = []
    graph = {name: set(v.modules) & set(found) for name, v in found.items()}
    for name in sorted(found):
        if name not in layers:
            faults.append(f"{name}: in no layer of {os.path.basename(__file__)}'s LAYERS")
    for name, visitor in sorted(found.items()):
        for module, line in sorted(visitor.modules.items(), key=lambda item: item[1]):
            if module not in found:
                faults.append(f"{name}.py:{line}: imports {module}, no module of the package")
                continue
            if name in layers and module in layers and layers[module] >= layers[name]:
                kind = "upward" if layers[module] > layers[name] else "sideways"
                faults.append(f"{name}.py:{line}: {kind} import of {module} (layer "
                              f"{LAYERS[layers[module]][0]}, from layer "
                              f"{LAYERS[layers[name]][0]})")
        for line, text in visitor.private:
            faults.append(f"{name}.py:{line}: private name of another module: {text}")
    for circle in circles(graph):
        faults.append("import circle: " + " -> ".join(circle))
    return found, faults


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    directory = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                  PACKAGE)
    found, faults = check(directory)
    if "--graph" in argv:
        for name, visitor in sorted(found.items()):
            print(f"{name} -> {', '.join(sorted(visitor.modules)) or '(nothing)'}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
