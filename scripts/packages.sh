# Package lists for the scripts in this folder.
build_packages=(cmake make g++ pkgconf qt6-base-dev qt6-qpa-plugins libxcb1-dev libxcb-xinput-dev
    libxkbcommon-dev)
test_packages=(xvfb openbox icewm xdotool imagemagick x11-utils python3 weston qt6-wayland)
