#!/usr/bin/python3
"""Checks every input schema of an MCP tool catalogue dump with a JSON Schema validator.

Usage: check_schemas.py DUMP.json, where DUMP.json maps a case name to a tools/list array.
Each inputSchema must be a valid schema under draft 2020-12 and draft-07 (what MCP clients
validate with), every "default" must satisfy the schema it stands in, and every "required" name must be
one of the properties beside it.
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is missing: run scripts/deps")
    sys.exit(2)


def subschemas(schema, where):
    """Yields (pointer, schema) for the schema and every schema nested in it."""
    if not isinstance(schema, dict):
        return
    yield where, schema
    for key in ("properties",):
        for name, sub in schema.get(key, {}).items():
            yield from subschemas(sub, f"{where}/{key}/{name}")
    for key in ("items", "additionalProperties"):
        if isinstance(schema.get(key), dict):
            yield from subschemas(schema[key], f"{where}/{key}")
    for key in ("oneOf", "anyOf", "allOf"):
        for i, sub in enumerate(schema.get(key, [])):
            yield from subschemas(sub, f"{where}/{key}/{i}")


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    validators = (jsonschema.Draft202012Validator, jsonschema.Draft7Validator)
    failures = []
    checked = 0
    for case, tools in cases.items():
        for tool in tools:
            schema = tool["inputSchema"]
            label = f"{case}: {tool['name']}"
            for validator in validators:
                try:
                    validator.check_schema(schema)
                except jsonschema.SchemaError as err:
                    failures.append(f"{label}: not a valid {validator.__name__} schema: "
                                    f"{err.message}")
            if schema.get("type") != "object" or schema.get("additionalProperties") is not False:
                failures.append(f"{label}: not a closed object schema")
            for pointer, sub in subschemas(schema, ""):
                missing = [n for n in sub.get("required", []) if n not in sub.get("properties", {})]
                if missing:
                    failures.append(f"{label}{pointer}: required names without a property: "
                                    f"{missing}")
                if "default" in sub:
                    rest = {k: v for k, v in sub.items() if k != "default"}
                    errors = list(jsonschema.Draft202012Validator(rest).iter_errors(sub["default"]))
                    if errors:
                        failures.append(f"{label}{pointer}: default {sub['default']!r} is refused: "
                                        f"{errors[0].message}")
            # An empty arguments object is what a client sends for a tool without required
            # arguments; it must pass exactly when nothing is required.
            accepts_empty = jsonschema.Draft202012Validator(schema).is_valid({})
            if accepts_empty == bool(schema.get("required")):
                failures.append(f"{label}: an empty arguments object is "
                                f"{'accepted' if accepts_empty else 'refused'}")
            checked += 1
    for line in failures:
        print(line)
    print(f"{checked} schemas checked, {len(failures)} problems")
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
