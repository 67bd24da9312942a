# Package lists for the scripts in this folder.
build_packages=(cmake make g++ pkgconf qt6-base-dev qt6-qpa-plugins libxcb1-dev libxcb-xinput-dev
    libxkbcommon-dev)
# What the viewer needs to run beyond the libraries it links: Qt's X11 platform
# comes with libqt6gui6, the Wayland one with qt6-wayland.
viewer_packages=(qt6-wayland)
test_packages=(xvfb openbox icewm xdotool imagemagick x11-utils python3 weston)
