"""A first run of harvest, against a demo portal of made-up news on
loopback (see __main__; scripts/demo sets up, builds and runs it)."""
