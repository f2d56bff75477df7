#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the catalogues (translations/velmora_<language>.ts) as a C++ source
of constant tables, sorted for a binary search, so that a program finds its
texts without Qt and without building anything at start-up. The texts kept
are exactly those lrelease puts in a .qm, as QTranslator finds them without
a disambiguating comment:

- vanished and obsolete messages are left out, and so are unfinished ones
  without a translation; an unfinished message that has one is kept, as
  lrelease keeps it unless told otherwise;
- a plural message gives its first form, the one asked for without a count;
- a translation in several lengths gives them all, joined by U+009C, as Qt
  hands them to the widgets that choose one;
- <byte value="xd"/> is the character of that code (a carriage return,
  which XML cannot carry as itself);
- a message with a comment answers for its context and source alone where
  no message of the same context and source has no comment, the first such
  one winning; otherwise it is found only with its comment, never here.

    catalogue_table.py --output FILE --function NAME name=path.ts...
"""
import argparse
import sys
import xml.etree.ElementTree as ElementTree

# Where a translation holds several lengths of its text, Qt separates them
# with this character.
LENGTH_SEPARATOR = "\u009c"


def text_of(element):
    """The element's text with each <byte value="..."/> as its character:
    "x" and hexadecimal digits, or decimal ones."""
    parts = [element.text or ""]
    for child in element:
        if child.tag == "byte":
            value = child.get("value", "")
            if value:
                parts.append(chr(int(value[1:], 16) if value.startswith("x") else int(value)))
        parts.append(child.tail or "")
    return "".join(parts)


def translation_text(translation):
    """A translation's text, or its length variants joined."""
    if translation.get("variants") == "yes":
        return LENGTH_SEPARATOR.join(text_of(v) for v in translation.findall("lengthvariant"))
    return text_of(translation)


def read_catalogue(path):
    """{(context, source): translation} as QTranslator gives it for a
    context and a source without comment."""
    root = ElementTree.parse(path).getroot()
    messages = []
    for context in root.findall("context"):
        name = text_of(context.find("name")) if context.find("name") is not None else ""
        for message in context.findall("message"):
            source = message.find("source")
            if source is None:
                continue
            comment = message.find("comment")
            messages.append((name, text_of(source), text_of(comment) if comment is not None else "", message))
    # A source that also has a message without comment keeps its commented
    # messages under their comments, whatever the state of that message.
    plain = {(context, source) for context, source, comment, _ in messages if not comment}

    texts = {}
    for context, source, comment, message in messages:
        translation = message.find("translation")
        if translation is None:
            continue
        state = translation.get("type", "")
        if state in ("vanished", "obsolete"):
            continue
        if message.get("numerus") == "yes":
            forms = translation.findall("numerusform")
            text = translation_text(forms[0]) if forms else ""
        else:
            text = translation_text(translation)
        if state == "unfinished" and not text:
            continue
        if comment and (context, source) in plain:
            continue
        # The first message of a context and source wins; an empty text is
        # as good as none, QTranslator's answer being empty then.
        if (context, source) not in texts:
            texts[(context, source)] = text
    return {key: text for key, text in texts.items() if text}


def literal(text):
    """A C++ string literal of text's UTF-8 bytes, cut after each line so
    that no piece grows past what every compiler takes."""
    pieces = []
    piece = []
    for byte in text.encode("utf-8"):
        if byte == ord("\n"):
            piece.append("\\n")
        elif byte in (ord('"'), ord("\\")):
            piece.append("\\" + chr(byte))
        elif 0x20 <= byte < 0x7F and byte != ord("?"):
            piece.append(chr(byte))
        else:
            # Three octal digits: the next character can never extend them.
            piece.append(f"\\{byte:03o}")
        if byte == ord("\n") or len(piece) >= 400:
            pieces.append('"' + "".join(piece) + '"')
            piece = []
    if piece or not pieces:
        pieces.append('"' + "".join(piece) + '"')
    return "\n        ".join(pieces)


def write_table(output, function, catalogues):
    lines = [
        "// Written by cmake/catalogue_table.py from the catalogues: edit those, not this.",
        '#include "language/catalogues.h"',
        "",
        "namespace velmora {",
        "",
        "namespace {",
        "",
    ]
    for index, (name, texts) in enumerate(catalogues):
        lines.append(f"// {name}: {len(texts)} texts, sorted by context, then source, as bytes.")
        lines.append(f"constexpr CatalogueText kTexts{index}[] = {{")
        for (context, source), translation in sorted(
            texts.items(), key=lambda item: (item[0][0].encode("utf-8"), item[0][1].encode("utf-8"))
        ):
            lines.append(f"    {{{literal(context)},")
            lines.append(f"        {literal(source)},")
            lines.append(f"        {literal(translation)}}},")
        if not texts:
            lines.append('    {"", "", ""},')
        lines.append("};")
        lines.append("")
    lines.append("constexpr Catalogue kCatalogues[] = {")
    for index, (name, texts) in enumerate(catalogues):
        count = len(texts)
        lines.append(f'    {{{literal(name)}, {{kTexts{index}, {count}}}}},')
    lines.append("};")
    lines.append("")
    lines.append("} // namespace")
    lines.append("")
    lines.append(f"std::span<const Catalogue> {function}()")
    lines.append("{")
    lines.append("    return kCatalogues;")
    lines.append("}")
    lines.append("")
    lines.append("} // namespace velmora")
    with open(output, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("--function", required=True, help="the C++ function that returns the table")
    parser.add_argument("catalogues", nargs="+", metavar="name=path.ts")
    args = parser.parse_args()
    catalogues = []
    for argument in args.catalogues:
        name, separator, path = argument.partition("=")
        if not separator or not name:
            parser.error(f"{argument}: expected name=path.ts")
        try:
            catalogues.append((name, read_catalogue(path)))
        except (OSError, ElementTree.ParseError, ValueError) as error:
            sys.exit(f"{path}: {error}")
    if len({name for name, _ in catalogues}) != len(catalogues):
        parser.error("two catalogues of the same name")
    catalogues.sort(key=lambda item: item[0].encode("utf-8"))
    write_table(args.output, args.function, catalogues)


if __name__ == "__main__":
    main()
