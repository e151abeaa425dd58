// assets view steps (being written).
export default {
  name: "assets",
  async run() {},
};
