// Scenes: the built-in scene handlers, the scene table that names them and
// the show's view they draw into (letterbox and projection). Each handler
// draws or sets state from its FrameContext; what carries over to later
// frames lives in the context's ShowState. May use platform, assets and
// timeline (entries, frame context, fade envelope).
#pragma once
#include <iterator>

#include "timeline/timeline.h"

// A third in single precision: many scenes turn at a third of a radian a second.
constexpr float kThird = 1.0f / 3.0f;
// Pins the rounding: the nearest float to a third lies slightly above it, at about 0.3333333433.
// Made a double, kThird would fail here instead of quietly shifting every angle derived from it.
static_assert(kThird == 0.33333334f);

// Some scenes only act on GL and read nothing of the context.
#define ORVELLE_SCENE(fn) void fn([[maybe_unused]] const FrameContext& ctx)

// The show's view (scenes/view.cpp): the view target's letterbox band (by
// default the middle four sixths of the frame, black bands of a sixth above
// and below) under its field of view, the perspective reaching to 170.
// setViewport sets the band and the projection (near plane 0.1) and leaves
// the modelview selected and reset; loadShowProjection loads that projection
// with another near plane and leaves the projection selected.
void setViewport(const ViewTarget& view);
// Go back to the modelview before any transform, or that transform multiplies into the projection.
// zNear must be above 0. Depths written under different near planes don't compare: at distance 10,
// with the far plane at 170, a near plane of 0.1 gives a depth of about 0.991 and one of 1 gives
// about 0.905.
void loadShowProjection(const ViewTarget& view, double zNear);

// Shared by the scenes that draw with texture lists (scenes/scene_helpers.cpp).
// The k-th texture id of a list (1-based), or the last one of a shorter list.
int32_t nthTexture(const TextureRef* list, int k);
// Texture-coordinate generation for s and t in this mode, switched on.
void texGenMode(int mode);
// Unit 0: the first texture as a sphere map; unit 1 (left selected): the
// second as an object-linear tint with whatever planes unit 1 has.
void bindSphereMapAndTint(const TextureRef* textures);
// Both texture units back to untextured with no generation, unit 0 selected.
void texturesOff();

// Transform and camera scenes (scenes/transform.cpp)
ORVELLE_SCENE(sceneLoadIdentity);
// Fade in serves as a switch here, not as a fade, which is why the row clears fadesWithItsTimes.
// With param 45, fade in 0 holds 45 degrees; any other fade in makes it 45 degrees a second, so 90
// after two seconds.
ORVELLE_SCENE(sceneRotateX);
// Takes its param and fade in as ROTATEX does. Turns about different axes don't commute, so
// swapping a ROTATEX and a ROTATEY line changes the picture.
ORVELLE_SCENE(sceneRotateY);
// Same switch on fade in as the other two turns. About Z the picture rolls in the screen plane as
// long as no other turn is in force.
ORVELLE_SCENE(sceneRotateZ);
// Param counts hundredths: 100 is 1 unit, 250 is 2.5. With a fade in, 100 means 1 unit a second,
// and a fade out as well brings that down to 0.1 unit a second.
ORVELLE_SCENE(sceneTranslateX);
// Reads param and fades as TRANSLATEX does. The order against turns and scales matters, since a
// move and a turn don't commute.
ORVELLE_SCENE(sceneTranslateY);
// The default of -500 is 5 units along negative Z, away from an eye that looks down that axis as
// in GL. The show's perspective ends at 170, so with no other transform a param below -17000 puts
// the origin beyond the far plane.
ORVELLE_SCENE(sceneTranslateZ);
// The factor is the inverse of the param: 64 gives 256 / 64 = 4 and 1024 gives a quarter. Zero has
// no finite factor, so the script must not pass it.
ORVELLE_SCENE(sceneScale);
// Both fades are lengths here, not times. The defaults of 11290 samples are 256 ms at 44.1 samples
// a ms, and 256 / 256 makes a radius of 1 unit, the same as the default param gives the third. As
// a plain radius the param reaches 1000 / 256, about 3.9 units; above that its thousands carry a
// speed.
ORVELLE_SCENE(sceneLookAt);
// Works on the projection, so a LOADIDENTITY line, which resets the modelview, does not undo it;
// setViewport, which sets the projection again, does. It also changes blending and the depth test
// for later lines: a BLOBMODE line with param 0 puts back both the alpha blend function and
// less-or-equal depth.
ORVELLE_SCENE(sceneSquishX);
// Leaves the same things behind as SQUISHX: a squeezed projection, additive blending and depth
// "always". Its fade is eased, so at the same param and times the two squeezes need not match
// midway.
ORVELLE_SCENE(sceneSquishY);
// Render-state and modifier scenes (scenes/render_state.cpp)
ORVELLE_SCENE(sceneAlpha);
// Switches GL_BLEND alone and leaves the blend function as it was, so BLOBMODE still decides how
// colours mix once blending is on. Just 1 enables it; 0, 2 or a negative param disables it.
ORVELLE_SCENE(sceneBlendMode);
// Sets the function but never enables blending; that is BLENDMODE's part. Params 1 and 11 add, 2
// and 12 multiply the frame by one minus the source colour, so a source of 0.25 leaves 0.75 of it.
// The alpha cases, 10 and all unlisted params, also set depth to less-or-equal, while the add and
// darken cases keep the depth function in force. 10 to 12 turn timeOffsetEnabled on, and no param
// here turns it off again.
ORVELLE_SCENE(sceneBlobMode);
// glClear obeys the depth mask: with depth writes off it changes nothing. Colour stays as drawn.
// Unlike the other render-state rows, this one isn't marked stateOnly, since it writes to the
// depth buffer.
ORVELLE_SCENE(sceneClearDepth);
// Changes the comparison only and doesn't switch the depth test itself. While the test is on,
// GL_ALWAYS still writes depth if the mask allows it, so lines drawn under it can hide later ones
// once less-or-equal is back.
ORVELLE_SCENE(sceneDepthMode);
// Grey is param / 256, so 128 gives 0.5 in all four components. Fade in thins the fog instead of
// fading it: 0 ms gives a density of 0.02, and 20 ms gives 0.02 - 20 x 44.1 x 0.00001, about
// 0.0112. Any param but 257 switches fog on, and it stays on for later lines until a 257.
ORVELLE_SCENE(sceneFog);
// Adds fade x param / 256 to timeOffset at each call, so the step belongs to the frame and not to
// the time passed: param 64 at full fade adds 0.25, and 60 such frames add 15. The sum is made in
// double and stored as float. It isn't reset here, so a second TIMEMLT line goes on from where the
// first one stopped.
ORVELLE_SCENE(sceneTimeMlt);
// Flat overlay scenes (scenes/overlay.cpp)
ORVELLE_SCENE(sceneBlack);
// Param 128 is half strength. The row gives a default for the fade out alone, 11025 samples or 250
// ms at 44.1 a ms, where BLACK has one for each side.
ORVELLE_SCENE(sceneFlash);
// At full strength a channel c turns into 1 - c, so 0.25 becomes 0.75. It acts on what is in the
// frame by then; lines after it keep their own colours.
ORVELLE_SCENE(sceneInvert);
// Works from a texture, not from the frame, so the row asks for one and doesn't set readsFrame. To
// blur the current picture, a GETSCREEN line must come first and the texture screen must be named
// here. Full strength is 255, not the 256 of BLACK, FLASH and INVERT.
ORVELLE_SCENE(sceneCblur);
// Object scenes (scenes/object.cpp)
ORVELLE_SCENE(sceneShowObj);
// Its paramKind makes the param a loadblobobj alias; a loadobj alias belongs to SHOWOBJ. The
// texture order differs too: the sphere map comes first here and second in SHOWOBJ, so a list
// can't move between them unchanged.
ORVELLE_SCENE(sceneBlobObj);
// Lit blob scenes (scenes/lit_blobs.cpp)
ORVELLE_SCENE(sceneLightBlobs);
// Texture 1 serves all three copies and 2 to 4 tint one each, so a full list has four entries
// although the row insists on just one.
ORVELLE_SCENE(sceneThreeBlobs);
// Plane and backdrop scenes (scenes/plane.cpp)
ORVELLE_SCENE(scenePlane);
// The script name is 2PLANES, which can't be a C++ identifier, hence the different handler name.
// Textures count by position: the third isn't used but must be listed for the sprites to be the
// fourth. A list written for PLANE therefore fits as it stands.
ORVELLE_SCENE(sceneTwoPlanes);
// Replaces the frame, so its line belongs before those that should be seen over it. The shell is
// the third texture, the same place as in PLANE's list.
ORVELLE_SCENE(sceneBackSphere);
// Tunnel and sphere scenes (scenes/tunnel.cpp)
ORVELLE_SCENE(sceneTunnel);
// Being added, it can brighten what earlier lines drew but never cover it, and over white it can't
// be seen.
ORVELLE_SCENE(sceneJumpInSphere);
// Added as well, so black parts of the sprite leave the frame unchanged. There is no tint here:
// the row names a single texture.
ORVELLE_SCENE(sceneLightSphere);
// Flower scenes (scenes/flower.cpp)
ORVELLE_SCENE(sceneFlower);
// Takes the same param kind, textures and default fades as FLOWER, so a script line can change
// between the two by its name alone.
ORVELLE_SCENE(sceneFlowerShade);
// Particle and ribbon scenes (scenes/particle.cpp)
ORVELLE_SCENE(sceneFlyInScr);
// The script must spell it PARTICLESS2, with the double S, because names match exactly. Param
// scales the ribbon's strength: 64 is a quarter.
ORVELLE_SCENE(sceneParticless2);
// Line, cube and patch scenes (scenes/lines.cpp)
ORVELLE_SCENE(sceneVertLines);
// Takes its view and haze from earlier lines, so LOOKAT, the transforms and FOG have to come
// before it. Texturing stays on while it draws although it names no texture, which makes its
// result depend on the texture state left by earlier lines.
ORVELLE_SCENE(sceneCrystals);
// The eye sits inside the box, so a TRANSLATE line before it can carry the walls past the eye.
// Fifteen passes make this a costly line where the box fills the view.
ORVELLE_SCENE(sceneCube);
// Matters to the lines after it, since it leaves depth at "always". A DEPTHMODE line with a param
// other than 1 brings back less-or-equal. Its times do not fade it, so the row clears
// fadesWithItsTimes.
ORVELLE_SCENE(sceneJez);
// Screen capture and post-processing (scenes/capture.cpp)
ORVELLE_SCENE(sceneGetScreen);
// Reads the frame itself, as readsFrame says, so it needs no GETSCREEN before it, but it must
// stand after the lines it is to smear. The default param 1 adds the smear to the picture; 4 puts
// it in the picture's place.
ORVELLE_SCENE(sceneBlur);
// A frame of 640 x 480 comes out as 64 x 48 blocks. The default is 4, replace, because adding the
// blocks would leave the sharp picture visible beneath them.
ORVELLE_SCENE(scenePixelize);
// Takes the frame as it stands at its line, so lines after it don't feed the glow. It has neither
// strength nor fade, so the line's own start and end are the script's control over it.
ORVELLE_SCENE(sceneVolumetric);
// Picture scenes (scenes/picture.cpp)
ORVELLE_SCENE(scenePicture);
// Doesn't share all of PICTURE's params: 4 and 20 upwards mean alpha here, not "as set" or tiled.
// Param 3 needs a second texture to add, though the row demands only one.
ORVELLE_SCENE(scenePictZoomFade);
// The zoom spans the line's life, so a line twice as long zooms at half the pace. Param 21 adds
// and zooms out, while in PICTURE the same number asks for tiling.
ORVELLE_SCENE(scenePictZoom);
// Liquify scenes (scenes/liquify.cpp)
ORVELLE_SCENE(sceneLiquify01);
// The fade drives the ripple's strength, not just visibility, and it is flat at 0.2. ALPHA
// multiplies every later fade, so it alters the ripple too: under ALPHA 128 a fade of 0.4 becomes
// 0.2 and the picture lies still.
ORVELLE_SCENE(sceneLiquify02);
// The ripples shade the picture here as well as bending it. Param 3 is the same as 2, without the
// second texture that PICTURE adds for it.
ORVELLE_SCENE(sceneLiquify03);
// Its row stands apart from the other three in the table, which is harmless because rows are found
// by name. Param and fades work as in LIQUIFY02, with the still point at 0.2.
ORVELLE_SCENE(sceneLiquify04);
// Fractal scenes (scenes/fractal.cpp)
ORVELLE_SCENE(sceneFractal);
// Growth counts from the line's first frame, so moving the line's start moves the whole effect.
// With a list of two textures both units get the second one, the rule nthTexture follows: asked
// for the third or fourth, it stops at the last.
ORVELLE_SCENE(sceneFracMandel);
// Runs towards the line's end, so changing the end shifts the shrinking, where FRACMANDEL depends
// on the start. The textures sit on the units as there, so one list serves a growing line and the
// shrinking line after it.
ORVELLE_SCENE(sceneFracMandown);

// The scene table: a script line names its scene by the exact name of a row,
// looked up in row order. Everything the parser, the checker and the player
// know of a scene is in its row.
inline constexpr SceneDescriptor kSceneTable[] = {
    {.name = "CBLUR", .handler = sceneCblur, .texturesNeeded = 1,
     .group = SceneGroup::Effects,
     .about = "15 added, turning copies of a texture: a zoom blur of the captured frame",
     .paramMeans = "strength, 255 full",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "1: the picture blurred (screen after a GETSCREEN)",
     .defaultParam = 255,
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "JEZ", .handler = sceneJez, .fadesWithItsTimes = false,
     .group = SceneGroup::Objects,
     .about = "a drifting patch drawn with additive blending; shows nothing, leaves depth \"always\"",
     .paramMeans = "not used",
     .fadesMean = "not shown",
     .texturesMean = "none"},
    {.name = "VERTLINES", .handler = sceneVertLines,
     .group = SceneGroup::Objects,
     .about = "60 soft dark bands that wander, breathe and turn together",
     .paramMeans = "not used",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "none",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "JUMPINSPHERE", .handler = sceneJumpInSphere, .texturesNeeded = 1,
     .group = SceneGroup::Objects,
     .about = "a tumbling textured sphere near the eye, added",
     .paramMeans = "not used",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "1 and 2, on the two units",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "TUNNEL", .handler = sceneTunnel, .texturesNeeded = 1, .carriesState = true,
     .group = SceneGroup::Objects,
     .about = "a swinging, breathing tube in front of a white backdrop; starts FLYINSCR's clock",
     .paramMeans = "not used",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "1: the tube, 2: its tint",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "LIGHTBLOBS", .handler = sceneLightBlobs, .texturesNeeded = 1,
     .group = SceneGroup::Objects,
     .about = "six blobs moving on sine paths, turned as a group and added",
     .paramMeans = "not used",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "1: sphere map, 2: tint",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "LIGHTSPHERE", .handler = sceneLightSphere, .texturesNeeded = 1,
     .group = SceneGroup::Objects,
     .about = "a star of eight crossed sprites turning slowly in front of the eye, added",
     .paramMeans = "not used",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "1: the sprite",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "FLASH", .handler = sceneFlash,
     .group = SceneGroup::Effects,
     .about = "lightens the frame towards white",
     .paramMeans = "strength, 256 full",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "none",
     .defaultParam = 256,
     .defaultFadeOut = 11025},
    {.name = "BLACK", .handler = sceneBlack,
     .group = SceneGroup::Effects,
     .about = "darkens the frame towards black",
     .paramMeans = "strength, 256 full",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "none",
     .defaultParam = 256,
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "PICTURE", .handler = scenePicture, .texturesNeeded = 1,
     .group = SceneGroup::Pictures,
     .about = "a picture over the view, under the current transform",
     .paramMeans = "blend: 0 alpha, 1 add, 2/3 darken (3 then adds the 2nd texture), 4 as set, 20+ tiled 3 x 3",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "1: the picture (2: added with param 3)",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "FRACTAL", .handler = sceneFractal, .texturesNeeded = 1,
     .group = SceneGroup::Objects,
     .about = "a huge breathing relief of wire cells, added",
     .paramMeans = "not used",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "1: the cells",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "FRACMANDEL", .handler = sceneFracMandel, .texturesNeeded = 1, .fadesWithItsTimes = false,
     .group = SceneGroup::Objects,
     .about = "glowing blob shells and shards, growing from the line's first frame",
     .paramMeans = "not used",
     .fadesMean = "not used",
     .texturesMean = "3rd on unit 0, 4th on unit 1 (the last for a shorter list)"},
    {.name = "CUBE", .handler = sceneCube, .texturesNeeded = 1,
     .group = SceneGroup::Objects,
     .about = "the inside of a textured box around the eye, drawn fifteen times",
     .paramMeans = "not used",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "1: the walls",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "PLANE", .handler = scenePlane, .texturesNeeded = 1,
     .group = SceneGroup::Objects,
     .about = "a fogged turning floor, a wire shell and dark sprites with cones",
     .paramMeans = "not used",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "1 floor, 2 floor tint, 3 shell, 4 sprites",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "INVERT", .handler = sceneInvert,
     .group = SceneGroup::Effects,
     .about = "inverts the frame's colours",
     .paramMeans = "strength, 256 full",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "none",
     .defaultParam = 256,
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "PARTICLESS2", .handler = sceneParticless2, .texturesNeeded = 1,
     .group = SceneGroup::Objects,
     .about = "one long textured ribbon winding with the music, added",
     .paramMeans = "strength, 256 full",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "1: the ribbon",
     .defaultParam = 256,
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "FRACMANDOWN", .handler = sceneFracMandown, .texturesNeeded = 1, .fadesWithItsTimes = false,
     .group = SceneGroup::Objects,
     .about = "glowing blob shells and shards, shrinking towards the line's end",
     .paramMeans = "not used",
     .fadesMean = "not used",
     .texturesMean = "3rd on unit 0, 4th on unit 1 (the last for a shorter list)"},
    {.name = "2PLANES", .handler = sceneTwoPlanes, .texturesNeeded = 1,
     .group = SceneGroup::Objects,
     .about = "two tiled floors above and below the eye, tilting together, added with fog, and dark sprites",
     .paramMeans = "not used",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "1 floors, 2 floor tint, 4 sprites",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "PICTZOOM", .handler = scenePictZoom, .texturesNeeded = 1,
     .group = SceneGroup::Pictures,
     .about = "zooms into a tiled picture over the line's life",
     .paramMeans = "blend: 1 add, 2/3 darken (3 then adds the 2nd texture), 21 add and zoom out, else alpha",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "1: the picture (2: added with param 3)",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "CRYSTALS", .handler = sceneCrystals,
     .group = SceneGroup::Objects,
     .about = "a lattice of long black lines in the current camera and fog",
     .paramMeans = "not used",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "none (drawn with the texturing left on)",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "BLOBOBJ", .handler = sceneBlobObj, .paramKind = ParamKind::BlobObject, .texturesNeeded = 1,
     .group = SceneGroup::Objects,
     .about = "a blob object spinning at its position",
     .paramMeans = "the blob object (loadblobobj alias)",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "1: sphere map, 2: tint",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "BACKSPHERE", .handler = sceneBackSphere, .texturesNeeded = 1,
     .group = SceneGroup::Objects,
     .about = "a fogged, slowly turning shell around the eye, replacing the frame",
     .paramMeans = "not used",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "3rd: the shell (the 1st and 2nd unused)",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "FLOWER", .handler = sceneFlower, .paramKind = ParamKind::BlobObject, .texturesNeeded = 1,
     .group = SceneGroup::Objects,
     .about = "eight petals of a blob object fanned about a wandering axis",
     .paramMeans = "the blob object (loadblobobj alias)",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "1: sphere map, 2: tint",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "FLYINSCR", .handler = sceneFlyInScr, .texturesNeeded = 1,
     .group = SceneGroup::Objects,
     .about = "600 sprites flying in from behind the eye, in step with the last TUNNEL",
     .paramMeans = "not used",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "all of them, in turn",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "SHOWOBJ", .handler = sceneShowObj, .paramKind = ParamKind::MeshObject, .texturesNeeded = 1,
     .group = SceneGroup::Objects,
     .about = "a mesh in the current transform",
     .paramMeans = "the mesh (loadobj alias)",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "1: on the mesh, 2: sphere map",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "PICTZOOMFADE", .handler = scenePictZoomFade, .texturesNeeded = 1,
     .group = SceneGroup::Pictures,
     .about = "a picture at half strength with an eased fade and a slight zoom",
     .paramMeans = "blend: 1 add, 2/3 darken (3 then adds the 2nd texture), else alpha",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "1: the picture (2: added with param 3)",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "THREEBLOBS", .handler = sceneThreeBlobs, .texturesNeeded = 1,
     .group = SceneGroup::Objects,
     .about = "three differently lit copies of four blobs over their dark silhouette",
     .paramMeans = "not used",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "1: sphere map, 2-4: the copies' tints",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "LIQUIFY01", .handler = sceneLiquify01, .texturesNeeded = 1,
     .group = SceneGroup::Pictures,
     .about = "a picture through moving ripples",
     .paramMeans = "blend: 1 add, 2/3 darken, else alpha",
     .fadesMean = "the ripple follows the fade (none at 0.2)",
     .texturesMean = "1: the picture",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "LIQUIFY02", .handler = sceneLiquify02, .texturesNeeded = 1,
     .group = SceneGroup::Pictures,
     .about = "a picture through moving ripples (second pattern)",
     .paramMeans = "blend: 1 add, 2/3 darken, else alpha",
     .fadesMean = "the ripple follows the fade (none at 0.2)",
     .texturesMean = "1: the picture",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "LIQUIFY03", .handler = sceneLiquify03, .texturesNeeded = 1,
     .group = SceneGroup::Pictures,
     .about = "a picture through moving ripples, shaded by them",
     .paramMeans = "blend: 1 add, 2/3 darken, else alpha",
     .fadesMean = "the ripple follows the fade (none at 0.2)",
     .texturesMean = "1: the picture",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "FLOWERSHADE", .handler = sceneFlowerShade, .paramKind = ParamKind::BlobObject, .texturesNeeded = 1,
     .group = SceneGroup::Objects,
     .about = "eight petals of a blob object, each laid down first",
     .paramMeans = "the blob object (loadblobobj alias)",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "1: sphere map, 2: tint",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "LIQUIFY04", .handler = sceneLiquify04, .texturesNeeded = 1,
     .group = SceneGroup::Pictures,
     .about = "a picture through moving ripples (fourth pattern)",
     .paramMeans = "blend: 1 add, 2/3 darken, else alpha",
     .fadesMean = "the ripple follows the fade (none at 0.2)",
     .texturesMean = "1: the picture",
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "SQUISHX", .handler = sceneSquishX, .stateOnly = true,
     .group = SceneGroup::StateAndCamera,
     .about = "squeezes the projection sideways; sets additive blending and depth \"always\"",
     .paramMeans = "squeeze, 256 full",
     .fadesMean = "the squeeze follows the fade; the last one stays",
     .texturesMean = "none",
     .defaultParam = 128,
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "ALPHA", .handler = sceneAlpha, .stateOnly = true, .fadesWithItsTimes = false,
     .group = SceneGroup::StateAndCamera,
     .about = "sets the master brightness every later fade is multiplied by",
     .paramMeans = "brightness, 256 full",
     .fadesMean = "not used",
     .texturesMean = "none",
     .defaultParam = 256},
    {.name = "VOLUMETRIC", .handler = sceneVolumetric, .readsFrame = true, .fadesWithItsTimes = false,
     .group = SceneGroup::Effects,
     .about = "a glow streaming out of the frame's centre",
     .paramMeans = "not used",
     .fadesMean = "not used",
     .texturesMean = "none"},
    {.name = "TIMEMLT", .handler = sceneTimeMlt, .stateOnly = true,
     .group = SceneGroup::StateAndCamera,
     .about = "speeds up the offset clock of the lines after a BLOBMODE 10-12",
     .paramMeans = "seconds a frame x 256",
     .fadesMean = "the speed follows the fade",
     .texturesMean = "none",
     .defaultParam = 256,
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "BLOBMODE", .handler = sceneBlobMode, .stateOnly = true, .fadesWithItsTimes = false,
     .group = SceneGroup::StateAndCamera,
     .about = "the blend function for the object scenes after it",
     .paramMeans = "1 add, 2 darken, 10/11/12 the same with the offset clock, else alpha",
     .fadesMean = "not used",
     .texturesMean = "none"},
    {.name = "SQUISHY", .handler = sceneSquishY, .stateOnly = true,
     .group = SceneGroup::StateAndCamera,
     .about = "squeezes the projection upright, eased; sets additive blending and depth \"always\"",
     .paramMeans = "squeeze, 256 full",
     .fadesMean = "the squeeze follows the fade; the last one stays",
     .texturesMean = "none",
     .defaultParam = 128,
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "BLUR", .handler = sceneBlur, .readsFrame = true,
     .group = SceneGroup::Effects,
     .about = "the frame smeared from a narrow strip of it",
     .paramMeans = "blend: 1 add, 2 darken, 4 replace, else alpha",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "none",
     .defaultParam = 1,
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "PIXELIZE", .handler = scenePixelize, .readsFrame = true,
     .group = SceneGroup::Effects,
     .about = "the frame in blocks of 10 x 10 pixels",
     .paramMeans = "blend: 1 add, 2 darken, 4 replace, else alpha",
     .fadesMean = "fade in and out with the line",
     .texturesMean = "none",
     .defaultParam = 4,
     .defaultFadeIn = 11025,
     .defaultFadeOut = 11025},
    {.name = "LOADIDENTITY", .handler = sceneLoadIdentity, .stateOnly = true, .fadesWithItsTimes = false,
     .group = SceneGroup::StateAndCamera,
     .about = "resets the modelview for the lines after it",
     .paramMeans = "not used",
     .fadesMean = "not used",
     .texturesMean = "none"},
    {.name = "ROTATEX", .handler = sceneRotateX, .stateOnly = true, .fadesWithItsTimes = false,
     .group = SceneGroup::StateAndCamera,
     .about = "turns the lines after it about X",
     .paramMeans = "degrees, or degrees a second",
     .fadesMean = "fade in 0: a fixed angle; else it turns with the music",
     .texturesMean = "none",
     .defaultParam = 45},
    {.name = "ROTATEY", .handler = sceneRotateY, .stateOnly = true, .fadesWithItsTimes = false,
     .group = SceneGroup::StateAndCamera,
     .about = "turns the lines after it about Y",
     .paramMeans = "degrees, or degrees a second",
     .fadesMean = "fade in 0: a fixed angle; else it turns with the music",
     .texturesMean = "none",
     .defaultParam = 45},
    {.name = "ROTATEZ", .handler = sceneRotateZ, .stateOnly = true, .fadesWithItsTimes = false,
     .group = SceneGroup::StateAndCamera,
     .about = "turns the lines after it about Z",
     .paramMeans = "degrees, or degrees a second",
     .fadesMean = "fade in 0: a fixed angle; else it turns with the music",
     .texturesMean = "none",
     .defaultParam = 45},
    {.name = "TRANSLATEX", .handler = sceneTranslateX, .stateOnly = true, .fadesWithItsTimes = false,
     .group = SceneGroup::StateAndCamera,
     .about = "moves the lines after it along X",
     .paramMeans = "1/100 units, or per second",
     .fadesMean = "fade in 0: fixed; else it moves (ten times slower with a fade out)",
     .texturesMean = "none",
     .defaultParam = 100},
    {.name = "TRANSLATEY", .handler = sceneTranslateY, .stateOnly = true, .fadesWithItsTimes = false,
     .group = SceneGroup::StateAndCamera,
     .about = "moves the lines after it along Y",
     .paramMeans = "1/100 units, or per second",
     .fadesMean = "fade in 0: fixed; else it moves (ten times slower with a fade out)",
     .texturesMean = "none",
     .defaultParam = 100},
    {.name = "TRANSLATEZ", .handler = sceneTranslateZ, .stateOnly = true, .fadesWithItsTimes = false,
     .group = SceneGroup::StateAndCamera,
     .about = "moves the lines after it along Z",
     .paramMeans = "1/100 units, or per second",
     .fadesMean = "fade in 0: fixed; else it moves (ten times slower with a fade out)",
     .texturesMean = "none",
     .defaultParam = -500},
    {.name = "CLEARDEPTH", .handler = sceneClearDepth, .fadesWithItsTimes = false,
     .group = SceneGroup::StateAndCamera,
     .about = "clears depth: the lines after it draw over everything before",
     .paramMeans = "not used",
     .fadesMean = "not used",
     .texturesMean = "none"},
    {.name = "GETSCREEN", .handler = sceneGetScreen, .readsFrame = true, .fadesWithItsTimes = false,
     .group = SceneGroup::Effects,
     .about = "captures the frame so far into the texture screen (param 2: a strip into screen4)",
     .paramMeans = "2: strip into screen4, else frame into screen",
     .fadesMean = "not used",
     .texturesMean = "none"},
    {.name = "LOOKAT", .handler = sceneLookAt, .stateOnly = true, .fadesWithItsTimes = false,
     .group = SceneGroup::StateAndCamera,
     .about = "orbits the eye around the origin",
     .paramMeans = "third orbit radius, 1/256 units (above 1000: a speed in its thousands)",
     .fadesMean = "the first two orbit radii, 1/256 units of ms",
     .texturesMean = "none",
     .defaultParam = 256,
     .defaultFadeIn = 11290,
     .defaultFadeOut = 11290},
    {.name = "SCALE", .handler = sceneScale, .stateOnly = true, .fadesWithItsTimes = false,
     .group = SceneGroup::StateAndCamera,
     .about = "scales the lines after it by 256 / param",
     .paramMeans = "256 / factor: 512 halves, 128 doubles; never 0",
     .fadesMean = "not used",
     .texturesMean = "none",
     .defaultParam = 256},
    {.name = "FOG", .handler = sceneFog, .stateOnly = true, .fadesWithItsTimes = false,
     .group = SceneGroup::StateAndCamera,
     .about = "exponential fog for the lines after it",
     .paramMeans = "grey level, 256 white; 257 off",
     .fadesMean = "fade in: lowers the density (0.02 less 1/100000 a sample)",
     .texturesMean = "none"},
    {.name = "DEPTHMODE", .handler = sceneDepthMode, .stateOnly = true, .fadesWithItsTimes = false,
     .group = SceneGroup::StateAndCamera,
     .about = "the depth test for the lines after it",
     .paramMeans = "1 always, else less-or-equal",
     .fadesMean = "not used",
     .texturesMean = "none"},
    {.name = "BLENDMODE", .handler = sceneBlendMode, .stateOnly = true, .fadesWithItsTimes = false,
     .group = SceneGroup::StateAndCamera,
     .about = "blending on or off for the lines after it",
     .paramMeans = "1 on, else off",
     .fadesMean = "not used",
     .texturesMean = "none",
     .defaultParam = 1},
};
// Follows the table by itself, so a new row needs no number changed. It is an int to compare with
// signed indices without a cast. A new row needs its handler declared above, its fields in
// SceneDescriptor's member order and a name of its own: the lookup goes in row order, so a second
// row with the same name would never be reached.
inline constexpr int kSceneCount = static_cast<int>(std::size(kSceneTable));
