#!/usr/bin/env python3
"""Finds file-local names that two sources of one batch both define.

    check_batch_names.py [--no-using-rule] <folder with batches> <source root>...

A batch (cmake/Batches.cmake) is one generated source that includes several
sources, so what each of them keeps to itself meets in one translation unit.
Two helpers of one name and one signature stop the build, but two of one name
and different signatures silently become one overload set, and a macro left
defined or a `using namespace` reaches the sources after it. This lists, for
every batch under the folder (each include resolved against the roots in
turn), the names two members define in an anonymous namespace or as `static`
at namespace scope, the macros a member leaves defined and the `using
namespace` a member states at namespace scope, when another member follows
it (--no-using-rule leaves those out: the tests bring their fixtures' names in
that way). Exit status 1 when there is any.
"""

import os
import re
import sys

TOKEN = re.compile(
    r"""//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'""", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "alignof", "decltype", "noexcept", "static_assert",
            "operator", "requires", "template", "typename", "const", "constexpr", "inline", "static", "auto"}


def blank(text):
    """Comments and literals blanked out; line breaks kept."""
    def keep_lines(m):
        s = m.group(0)
        if s.startswith("//") or s.startswith("/*"):
            return re.sub(r"[^\n]", " ", s)
        return '""'
    return TOKEN.sub(keep_lines, text)


def directives(text):
    """Macros the text leaves defined, and its lines without directives."""
    defined = {}
    lines = []
    for line in text.split("\n"):
        m = re.match(r"\s*#\s*(define|undef)\s+(\w+)", line)
        if m:
            if m.group(1) == "define":
                defined[m.group(2)] = True
            else:
                defined.pop(m.group(2), None)
        lines.append("" if line.lstrip().startswith("#") else line)
    return sorted(defined), "\n".join(lines)


def declared_name(statement):
    """The name a namespace-scope declaration introduces, or None."""
    s = re.sub(r"\[\[.*?\]\]", " ", statement)
    s = re.sub(r"\btemplate\s*<[^{;]*?>\s*(?=[A-Za-z_])", " ", s).strip()
    m = re.match(r"(?:\w+\s+)*?(?:class|struct|union|enum(?:\s+class|\s+struct)?)\s+(\w+)", s)
    if m and "(" not in s.split(m.group(1))[0]:
        return m.group(1)
    m = re.match(r"using\s+(\w+)\s*=(.*)", s, re.S)
    if m:
        # An alias clashes only with one that names something else.
        return m.group(1) + " = " + " ".join(m.group(2).split())
    if s.startswith(("using ", "namespace ", "typedef ", "extern ", "friend ")):
        m = re.search(r"(\w+)\s*;?$", s) if s.startswith("typedef ") else None
        return m.group(1) if m else None
    # A function: the identifier before the first parenthesis (not an
    # operator). A statement that starts with it is a macro's use (TEST(...)).
    head = re.split(r"[({=;\[]", s, maxsplit=1)
    if re.fullmatch(r"\s*\w+\s*", head[0]) and s[len(head[0]):].startswith("("):
        return None
    m = re.search(r"(~?\w+)\s*$", head[0])
    if m and m.group(1) not in KEYWORDS and not re.search(r"\boperator\b", head[0]) and "::" not in head[0][-len(m.group(1)) - 2:]:
        return m.group(1)
    return None


def file_locals(text):
    """Names defined in anonymous namespaces or static at namespace scope,
    and the namespaces brought in by using-directives at namespace scope."""
    names, usings = [], []
    stack = []  # one entry per open brace: "anon", "block" or a namespace's name
    statement = ""
    i = 0
    while i < len(text):
        c = text[i]
        at_namespace_scope = all(k != "block" for k in stack)
        path = "::".join(k for k in stack if k not in ("anon", "block", ""))
        if c == "{":
            st = statement.strip()
            if at_namespace_scope and re.match(r"(inline\s+)?namespace\s*$", st):
                stack.append("anon")
            elif at_namespace_scope and re.match(r"(inline\s+)?namespace\s+[\w:]+\s*$", st):
                stack.append(st.split()[-1])
            elif at_namespace_scope and re.match(r'extern\s*""\s*$', st):
                stack.append("")
            else:
                if at_namespace_scope and st:
                    local = "anon" in stack or re.match(r"(\w+\s+)*static\b", st)
                    name = declared_name(st)
                    if local and name:
                        names.append((name, path))
                stack.append("block")
            statement = ""
        elif c == "}":
            if stack:
                stack.pop()
            statement = ""
        elif c == ";":
            st = statement.strip()
            if at_namespace_scope and st:
                m = re.match(r"using\s+namespace\s+([\w:]+)", st)
                if m and re.fullmatch(r"std::(\w+_)?literals(::\w+)?", m.group(1)):
                    pass  # brings in only literal suffixes
                elif m:
                    usings.append(m.group(1))
                elif "anon" in stack or re.match(r"(\w+\s+)*static\b", st):
                    name = declared_name(st)
                    if name:
                        names.append((name, path))
            statement = ""
        else:
            statement += c
        i += 1
    return names, usings


def resolve(include, roots):
    for root in roots:
        path = os.path.join(root, include)
        if os.path.isfile(path):
            return path
    return None


def check_batch(batch, roots, using_rule):
    with open(batch, encoding="utf-8") as f:
        members = INCLUDE.findall(f.read())
    problems = []
    seen = {}  # name -> [(member, declaration, namespace)] of the members before
    for index, include in enumerate(members):
        path = resolve(include, roots)
        if path is None:
            problems.append(f"{include}: not found under {', '.join(roots)}")
            continue
        with open(path, encoding="utf-8") as f:
            macros, text = directives(blank(f.read()))
        names, usings = file_locals(text)
        last = index == len(members) - 1
        for name, path in sorted(set(names)):
            bare = name.split(" = ")[0]
            for member, declaration, where in seen.get(bare, []):
                # One sees the other's name when one namespace holds the other.
                nested = not path or not where or (path + "::").startswith(where + "::") or \
                    (where + "::").startswith(path + "::")
                same_alias = declaration == name and " = " in name
                if nested and not same_alias and member != include:
                    problems.append(f"{include} and {member} both define '{bare}' for themselves")
                    break
            seen.setdefault(bare, []).append((include, name, path))
        if not last:
            for macro in macros:
                problems.append(f"{include} leaves the macro {macro} defined for the sources after it")
            for used in usings if using_rule else []:
                problems.append(f"{include} states 'using namespace {used}' at namespace scope")
    return problems


def main():
    args = sys.argv[1:]
    using_rule = "--no-using-rule" not in args
    args = [a for a in args if a != "--no-using-rule"]
    if len(args) < 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    folder, roots = args[0], args[1:]
    batches = []
    for parent, _dirs, files in os.walk(folder):
        if os.path.basename(os.path.dirname(parent)) == "batches" or os.path.basename(parent) == "batches":
            batches += [os.path.join(parent, f) for f in files if f.endswith(".cpp")]
    failed = False
    for batch in sorted(batches):
        for problem in check_batch(batch, roots, using_rule):
            print(f"{os.path.relpath(batch, folder)}: {problem}")
            failed = True
    print(f"{len(batches)} batches checked")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
