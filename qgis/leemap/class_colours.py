"""The colours of the exposure classes, as leemap-map's colour table and leemap-preview draw them:
Protected cells blue, Exposed cells orange (a test checks them against the tools' definition)."""

PROTECTED = (30, 90, 230)
EXPOSED = (240, 110, 20)
