#!/usr/bin/env bash
# Placeholder until the demo tree is generated.
mkdir -p "$1"
