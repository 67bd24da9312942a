// morvax: in-line three-cylinder engine mechanism.
//
// Pistons, connecting rods, a crankshaft with counterweights and, below it, a
// counter-rotating balance shaft driven 1:1 by a pair of spur gears at the right
// end. Render one frame per crank angle:
//
//   povray +Iengine.pov +Oframe.ppm +FP +W1024 +H768 Declare=CrankDeg=45
//
// tools/render-frames renders the whole ring of 24 frames (15 degrees apart).
//
// Axes: the shafts run along +x (left to right in the picture), +y is up, the
// camera looks from -z. A part turned by "rotate x*A" has its +y direction at
// (y, z) = (cos A, sin A); every angle below uses that convention.

#version 3.7;

#ifndef (CrankDeg)
#declare CrankDeg = 360 * clock;
#end

global_settings {
    assumed_gamma 1.0
    max_trace_level 6
}

// ---------------------------------------------------------------- dimensions

#declare CrankR = 1.0;   // crank radius (half the stroke)
#declare RodL = 3.5;     // connecting rod length, big-end centre to gudgeon pin
#declare Bore = 1.9;     // piston diameter
#declare CylX = array[3] {-3.1, 0.0, 3.1};
#declare ThrowOffset = array[3] {0, 120, 240}; // crank pin phase of each cylinder

#declare WebGap = 0.43;  // half length of a crank pin between its webs
#declare WebT = 0.26;    // web thickness
#declare JournalR = 0.42;
#declare PinR = 0.36;
#declare CwR = 1.42;     // counterweight outer radius

// Spur gears: equal tooth counts, so the balance shaft turns at crank speed.
#declare GearTeeth = 32;
#declare GearPitchR = 1.2;
#declare GearPitchDeg = 360 / GearTeeth;
#declare GearX = 5.45;   // mid-plane of both gears
#declare GearT = 0.5;    // face width
// Direction from the crank axis to the balance shaft axis: down and towards
// the camera, so the lower shaft shows below the crankshaft.
#declare ShaftDirDeg = 210;
#declare ShaftDist = 2 * GearPitchR;
#declare BalanceYZ = ShaftDist * <cos(radians(ShaftDirDeg)), sin(radians(ShaftDirDeg))>;
// Balance gear turns opposite; offset by half a tooth at the contact point so
// that a tooth of one gear sits in a gap of the other.
#declare BalanceDeg = -CrankDeg + 2 * ShaftDirDeg + 180 + GearPitchDeg / 2;

// ---------------------------------------------------------------- kinematics

#macro PinAngle(PinK) (CrankDeg + ThrowOffset[PinK]) #end
#macro PinYZ(YzK) (CrankR * <cos(radians(PinAngle(YzK))), sin(radians(PinAngle(YzK)))>) #end
// Exact slider-crank relation: height of the gudgeon pin above the crank axis.
#macro GudgeonY(GudK)
    (CrankR * cos(radians(PinAngle(GudK)))
     + sqrt(RodL * RodL - pow(CrankR * sin(radians(PinAngle(GudK))), 2)))
#end

// ---------------------------------------------------------------- materials

// Forged steel: dark base, sharp highlights and a metallic reflection of the
// (invisible) studio around it.
#declare Steel = texture {
    pigment { rgb 0.5 }
    finish {
        ambient 0 emission 0
        diffuse 0.55 brilliance 1.6
        specular 0.9 roughness 0.004 metallic 0.7
        reflection { 0.1, 0.35 metallic 0.9 }
    }
}
// Ground journals and pins: mostly mirror.
#declare Polished = texture {
    pigment { rgb 0.62 }
    finish {
        ambient 0 emission 0
        diffuse 0.3 brilliance 2
        specular 1.2 roughness 0.002 metallic 0.9
        reflection { 0.3, 0.6 metallic 1 }
    }
}
// Cast iron balance weights: duller, with a fine grain.
#declare Cast = texture {
    pigment { rgb 0.5 }
    finish {
        ambient 0 emission 0
        diffuse 0.7
        specular 0.35 roughness 0.03 metallic 0.4
        reflection { 0.02, 0.1 metallic 0.5 }
    }
    normal { granite 0.06 scale 0.08 }
}
// Satin aluminium pistons.
#declare Alloy = texture {
    pigment { rgb 0.72 }
    finish {
        ambient 0 emission 0
        diffuse 0.72 brilliance 1.2
        specular 0.45 roughness 0.02 metallic 0.5
        reflection { 0.04, 0.15 metallic 0.7 }
    }
}

// ---------------------------------------------------------------- helpers

// A disc of radius DiscR and thickness DiscT on the x axis, centred at x = DiscX.
// (Macro parameters have names of their own: POV-Ray passes a plain identifier
// by reference, so a parameter handed on under its own name goes wrong.)
#macro XDisc(DiscX, DiscT, DiscR)
    cylinder { <DiscX - DiscT / 2, 0, 0>, <DiscX + DiscT / 2, 0, 0>, DiscR }
#end
// A rod of radius RodRad along x from RodX1 to RodX2 through (y, z) = RodYZ.
#macro XRod(RodX1, RodX2, RodYZ, RodRad)
    cylinder { <RodX1, RodYZ.u, RodYZ.v>, <RodX2, RodYZ.u, RodYZ.v>, RodRad }
#end
// Wedge about the x axis: all points within Spread degrees of the -y direction.
#macro DownSector(Spread)
    intersection {
        plane { <0, sin(radians(Spread)), cos(radians(Spread))>, 0 }
        plane { <0, sin(radians(Spread)), -cos(radians(Spread))>, 0 }
    }
#end

// ---------------------------------------------------------------- crankshaft

// One crank web, pin towards +y, centred on the plane x = X.
#macro CrankWeb(X)
    intersection {
        union {
            XRod(X - 1, X + 1, <CrankR, 0>, 0.6)
            XRod(X - 1, X + 1, <0, 0>, 0.74)
            box { <X - 1, 0, -0.6>, <X + 1, CrankR, 0.6> }
            intersection {
                XRod(X - 1, X + 1, <0, 0>, CwR)
                DownSector(86)
            }
        }
        // faces, and 45° chamfers on the rim (the cones reach past both faces:
        // surfaces that coincide would leave holes)
        XDisc(X, WebT, CwR + 1)
        cone { <X - WebT / 2 - 0.1, 0, 0>, CwR - 0.15, <X + WebT / 2 + 0.1, 0, 0>, CwR + WebT + 0.05 }
        cone { <X + WebT / 2 + 0.1, 0, 0>, CwR - 0.15, <X - WebT / 2 - 0.1, 0, 0>, CwR + WebT + 0.05 }
    }
#end

#macro CrankThrow(X)
    union {
        CrankWeb(X - WebGap - WebT / 2)
        CrankWeb(X + WebGap + WebT / 2)
        object {
            XRod(X - WebGap - 0.01, X + WebGap + 0.01, <CrankR, 0>, PinR)
            texture { Polished }
        }
        texture { Steel }
    }
#end

#declare ThrowHalf = WebGap + WebT;
#declare CrankStart = -5.05;
#declare CrankEnd = 6.0;

#declare Crankshaft = union {
    #for (K, 0, 2)
        object { CrankThrow(CylX[K]) rotate x * ThrowOffset[K] }
    #end
    // main journals between and beyond the throws
    union {
        XRod(CrankStart + 0.3, CylX[0] - ThrowHalf + 0.01, <0, 0>, JournalR)
        XRod(CylX[0] + ThrowHalf - 0.01, CylX[1] - ThrowHalf + 0.01, <0, 0>, JournalR)
        XRod(CylX[1] + ThrowHalf - 0.01, CylX[2] - ThrowHalf + 0.01, <0, 0>, JournalR)
        XRod(CylX[2] + ThrowHalf - 0.01, CrankEnd - 0.2, <0, 0>, JournalR)
        texture { Polished }
    }
    // front pulley hub with two grooves and a key at the front end
    difference {
        union {
            XDisc(CrankStart + 0.35, 0.7, 0.78)
            XDisc(CrankStart - 0.05, 0.12, 0.55)
        }
        #for (G, 0, 1)
            difference {
                XDisc(CrankStart + 0.17 + 0.36 * G, 0.14, 0.9)
                XDisc(CrankStart + 0.17 + 0.36 * G, 0.2, 0.66)
            }
        #end
        // key way
        box { <CrankStart - 0.3, 0.28, -0.1>, <CrankStart + 0.9, 0.56, 0.1> }
        texture { Steel }
    }
    // woodruff key in the slot
    box {
        <CrankStart - 0.11, 0.3, -0.08>, <CrankStart + 0.4, 0.47, 0.08>
        texture { Polished }
    }
    // nut on the gear end
    intersection {
        union {
            #for (F, 0, 2)
                box { <CrankEnd - 0.4, -0.22, -0.5>, <CrankEnd + 0.1, 0.22, 0.5> rotate x * (60 * F) }
            #end
        }
        XDisc(CrankEnd - 0.15, 0.3, 0.45)
        texture { Steel }
    }
}

// ---------------------------------------------------------------- gears

#macro InvoluteFn(InvA) (tan(InvA) - InvA) #end
// Prism point for polar (angle, radius); the prism is turned onto the x axis.
#macro GearPoint(PtAng, PtRad) <-PtRad * cos(PtAng), PtRad * sin(PtAng)> #end

// Spur gear with involute teeth on the x axis, mid-plane at x = 0, tooth 0
// centred on +y; Spokes spokes join the hub to the rim.
#macro SpurGear(Teeth, PitchR, T, Spokes, HubR)
    #local M = 2 * PitchR / Teeth;
    #local Pressure = radians(20);
    #local BaseR = PitchR * cos(Pressure);
    #local TipR = PitchR + M;
    #local RootR = PitchR - 1.25 * M;
    #local Steps = 5;
    #local Pitch = 2 * pi / Teeth;
    #local HalfT0 = pi / (2 * Teeth) + InvoluteFn(Pressure);
    #local Count = Teeth * (2 * (Steps + 1) + 1) + 1;
    #local Profile = prism {
        linear_sweep linear_spline -T / 2, T / 2, Count,
        #for (K, 0, Teeth - 1)
            #local C = K * Pitch;
            #for (J, 0, Steps)
                #local Rad = RootR + (TipR - RootR) * J / Steps;
                #local Psi = HalfT0 - InvoluteFn(acos(min(1, BaseR / max(Rad, BaseR))));
                GearPoint(C - Psi, Rad),
            #end
            #for (J, Steps, 0, -1)
                #local Rad = RootR + (TipR - RootR) * J / Steps;
                #local Psi = HalfT0 - InvoluteFn(acos(min(1, BaseR / max(Rad, BaseR))));
                GearPoint(C + Psi, Rad),
            #end
            GearPoint(C + Pitch / 2, RootR),
        #end
        #local Rad = RootR;
        #local Psi = HalfT0 - InvoluteFn(acos(min(1, BaseR / max(Rad, BaseR))));
        GearPoint(-Psi, Rad)
        rotate z * -90
    }
    #local RimIn = RootR - 0.16;
    #local SpokeW = 0.1; // half width of a spoke
    union {
        difference {
            intersection {
                object { Profile }
                // chamfered tooth edges
                cone { <-T / 2 - 0.1, 0, 0>, TipR - 0.13, <T / 2 + 0.1, 0, 0>, TipR + T + 0.07 }
                cone { <T / 2 + 0.1, 0, 0>, TipR - 0.13, <-T / 2 - 0.1, 0, 0>, TipR + T + 0.07 }
            }
            // recessed web on both faces
            difference {
                XDisc(T / 2, T * 0.6, RimIn)
                XDisc(T / 2, T, HubR)
            }
            difference {
                XDisc(-T / 2, T * 0.6, RimIn)
                XDisc(-T / 2, T, HubR)
            }
            // openings between the spokes
            #for (H, 0, Spokes - 1)
                #local A1 = radians(360 * H / Spokes);
                #local A2 = radians(360 * (H + 1) / Spokes);
                intersection {
                    XDisc(0, T + 0.4, RimIn - 0.04)
                    plane { <0, sin(A1), -cos(A1)>, -SpokeW }
                    plane { <0, -sin(A2), cos(A2)>, -SpokeW }
                    cylinder { <-T, 0, 0>, <T, 0, 0>, HubR + 0.1 inverse }
                }
            #end
        }
        // raised hub
        XDisc(0, T + 0.24, HubR)
    }
#end

// ---------------------------------------------------------------- balance shaft

#declare BalStart = -4.85;
#declare BalEnd = 6.05;
#declare BalanceWeightX = array[2] {-4.3, 4.3};

#macro BalanceWeight(X)
    intersection {
        XDisc(X, 0.55, 1.3)
        plane { y, 0.1 }
        cone { <X - 0.4, 0, 0>, 1.15, <X + 0.4, 0, 0>, 1.95 }
        cone { <X + 0.4, 0, 0>, 1.15, <X - 0.4, 0, 0>, 1.95 }
    }
#end

#declare BalanceShaft = union {
    union {
        XRod(BalStart, BalEnd - 0.2, <0, 0>, 0.26)
        // plain bearing journals
        XDisc(BalStart + 0.2, 0.3, 0.34)
        XDisc((CylX[1] + CylX[2]) / 2, 0.4, 0.34)
        XDisc((CylX[0] + CylX[1]) / 2, 0.4, 0.34)
        texture { Polished }
    }
    // weights: opposite each other at the two ends
    object { BalanceWeight(BalanceWeightX[0]) rotate x * 180 texture { Cast } }
    object { BalanceWeight(BalanceWeightX[1]) texture { Cast } }
    // nut on the gear end
    intersection {
        union {
            #for (F, 0, 2)
                box { <BalEnd - 0.4, -0.18, -0.4>, <BalEnd + 0.1, 0.18, 0.4> rotate x * (60 * F) }
            #end
        }
        XDisc(BalEnd - 0.15, 0.3, 0.36)
        texture { Steel }
    }
}

// ---------------------------------------------------------------- rod and piston

// Connecting rod along +y: big end at the origin, gudgeon eye at (0, RodL, 0).
#declare ConRod = union {
    difference {
        union {
            XDisc(0, 0.66, 0.56)
            // bolt bosses of the split big end
            box { <-0.33, -0.3, -0.72>, <0.33, 0.3, 0.72> }
            prism {
                linear_sweep linear_spline -0.18, 0.18, 5,
                <0.3, -0.36>, <RodL - 0.25, -0.2>, <RodL - 0.25, 0.2>, <0.3, 0.36>, <0.3, -0.36>
                rotate z * 90
            }
            cylinder { <-0.2, RodL, 0>, <0.2, RodL, 0>, 0.32 }
        }
        // I-section: channels on both faces of the shank
        #for (S, -1, 1, 2)
            prism {
                linear_sweep linear_spline -0.1, 0.1, 5,
                <0.75, -0.2>, <RodL - 0.55, -0.1>, <RodL - 0.55, 0.1>, <0.75, 0.2>, <0.75, -0.2>
                rotate z * 90
                translate x * 0.18 * S
            }
        #end
        // split line of the cap
        box { <-0.4, -0.015, -0.8>, <0.4, 0.015, 0.8> }
        XDisc(0, 0.8, PinR + 0.005)
    }
    // cap bolts
    #for (S, -1, 1, 2)
        cylinder { <0, -0.42, 0.56 * S>, <0, 0.36, 0.56 * S>, 0.1 }
        intersection {
            union {
                #for (F, 0, 2)
                    box { <-0.16, -0.55, -0.09>, <0.16, -0.3, 0.09> rotate y * (60 * F) }
                #end
            }
            cylinder { <0, -0.55, 0>, <0, -0.3, 0>, 0.17 }
            translate z * 0.56 * S
        }
    #end
    texture { Steel }
}

// Piston with its gudgeon pin at the origin, crown up.
#declare PistonR = Bore / 2;
#declare PistonTop = 0.72;
#declare PistonBottom = -0.92;
#declare Piston = union {
    difference {
        intersection {
            cylinder { <0, PistonBottom, 0>, <0, PistonTop, 0>, PistonR }
            cone { <0, PistonTop + 0.1, 0>, PistonR - 0.14, <0, PistonTop - 1, 0>, PistonR + 0.96 }
        }
        // ring grooves
        #for (G, 0, 2)
            #local Y = PistonTop - 0.12 - 0.13 * G;
            difference {
                cylinder { <0, Y - 0.025, 0>, <0, Y + 0.025, 0>, PistonR + 0.1 }
                cylinder { <0, Y - 0.03, 0>, <0, Y + 0.03, 0>, PistonR - 0.05 }
            }
        #end
        // skirt relief at the pin bosses
        #for (S, -1, 1, 2)
            difference {
                box { <0.72 * S, PistonBottom - 0.1, -1>, <1.2 * S, 0.16, 1> }
                cylinder { <0, 0, 0>, <1.2 * S, 0, 0>, 0.3 }
            }
        #end
        // shallow dish in the crown
        sphere { <0, PistonTop + 1.4, 0>, 1.44 }
        // hollow underside
        cylinder { <0, PistonBottom - 0.1, 0>, <0, 0.25, 0>, PistonR - 0.1 }
    }
    // gudgeon pin bosses and pin
    intersection {
        cylinder { <-0.8, 0, 0>, <0.8, 0, 0>, 0.3 }
        cylinder { <0, -1, 0>, <0, 1, 0>, PistonR - 0.02 }
    }
    object {
        cylinder { <-0.78, 0, 0>, <0.78, 0, 0>, 0.17 }
        texture { Polished }
    }
    texture { Alloy }
}

// ---------------------------------------------------------------- assembly

union {
    object { Crankshaft rotate x * CrankDeg }
    object {
        SpurGear(GearTeeth, GearPitchR, GearT, 3, 0.42)
        rotate x * CrankDeg
        translate x * GearX
        texture { Steel }
    }
    #for (K, 0, 2)
        #local P = PinYZ(K);
        #local G = GudgeonY(K);
        #local RodDeg = degrees(atan2(-P.v, G - P.u));
        #if (abs(vlength(<G, 0> - P) - RodL) > 1e-9)
            #error "connecting rod length is off"
        #end
        object { ConRod rotate x * RodDeg translate <CylX[K], P.u, P.v> }
        object { Piston translate <CylX[K], G, 0> }
    #end
    union {
        object { BalanceShaft }
        object {
            SpurGear(GearTeeth, GearPitchR, GearT, 3, 0.4)
            translate x * GearX
            texture { Steel }
        }
        rotate x * BalanceDeg
        translate <0, BalanceYZ.u, BalanceYZ.v>
    }
}

// ---------------------------------------------------------------- stage

background { rgb 0 }

camera {
    perspective
    location <10.5, 11.8, -14.2>
    look_at <0.95, 0.3, -0.6>
    right x * 1024 / 768
    up y
    angle 49
}

// Soft studio lighting: a broad key from the upper left front, a dimmer fill
// from the right and a rim light from behind.
light_source {
    <-14, 20, -15>
    rgb 0.95
    area_light <5, 0, 0>, <0, 0, 5>, 5, 5
    adaptive 1
    circular orient
}
light_source {
    <16, 7, -12>
    rgb 0.38
    area_light <4, 0, 0>, <0, 0, 4>, 3, 3
    adaptive 1
    circular orient
}
light_source {
    <4, 14, 18>
    rgb 0.5
    shadowless
}

// Surroundings seen only in reflections: a dark room with a bright ceiling and
// two soft boxes, invisible to the camera so that the background stays black.
sphere {
    0, 1
    hollow
    pigment {
        gradient y
        color_map {
            [0.0 rgb 0.0]
            [0.5 rgb 0.04]
            [0.8 rgb 0.25]
            [1.0 rgb 0.5]
        }
        scale 2 translate -y
    }
    finish { ambient 0 diffuse 0 emission 1 }
    scale 200
    no_image no_shadow
}
box {
    <-1, -1, 0>, <1, 1, 0.1>
    pigment { rgb 1.6 }
    finish { ambient 0 diffuse 0 emission 1 }
    scale <10, 4, 1>
    rotate x * -30
    translate <-12, 16, -25>
    no_image no_shadow
}
box {
    <-1, -1, 0>, <1, 1, 0.1>
    pigment { rgb 1.0 }
    finish { ambient 0 diffuse 0 emission 1 }
    scale <3, 10, 1>
    rotate y * 60
    translate <22, 6, -8>
    no_image no_shadow
}
