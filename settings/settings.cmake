# Build-time settings; the host's configuration and the page's desktop-config.js are generated from these.
# Owned by the host's configuration; until it lands, only the profile is known.
